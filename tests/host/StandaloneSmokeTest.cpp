/*
    Starts the standalone application in a temporary HOME on the X server of
    the test run, waits for its window titled "Taluvero Voice", asks it to
    close as a window manager would (WM_DELETE_WINDOW), and expects the
    program to quit cleanly.
*/
#include <gtest/gtest.h>

// After gtest: Xlib defines macros (None, Bool, Status) that clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace
{

using Clock = std::chrono::steady_clock;

// The window's title as _NET_WM_NAME or WM_NAME holds it, whatever text type it was stored in.
std::string titleOf (Display* display, Window window)
{
    for (const char* property : { "_NET_WM_NAME", "WM_NAME" })
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        const Atom atom = XInternAtom (display, property, False);

        if (XGetWindowProperty (display, window, atom, 0, 1024, False, AnyPropertyType, &type, &format, &count, &remaining, &data) == Success && data != nullptr)
        {
            const std::string title (reinterpret_cast<const char*> (data), format == 8 ? count : 0);
            XFree (data);

            if (! title.empty())
                return title;
        }
    }

    return {};
}

Window findWindow (Display* display, Window parent, const std::string& title)
{
    Window root = 0, parentOut = 0, *children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (display, parent, &root, &parentOut, &children, &count) == 0)
        return 0;

    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i)
    {
        if (titleOf (display, children[i]) == title)
            found = children[i];
        else
            found = findWindow (display, children[i], title);
    }

    if (children != nullptr)
        XFree (children);

    return found;
}

// Ignores errors from windows that vanish while the tree is walked.
int ignoreErrors (Display*, XErrorEvent*) { return 0; }

class ScratchHome
{
public:
    ScratchHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "taluvero-standalone-XXXXXX").string();
        path = mkdtemp (pattern.data());
        std::filesystem::create_directories (path / ".config");
    }
    ~ScratchHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all (path, ignored);
    }
    std::filesystem::path path;
};

TEST (Standalone, OpensItsWindowAndClosesCleanly)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X server (the test command runs ctest under xvfb-run)";

    Display* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    XSetErrorHandler (ignoreErrors);

    // JUCE looks these atoms up without creating them; on a bare X server with no window
    // manager they would not exist yet and it would ignore the close request.
    const Atom protocols = XInternAtom (display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", False);
    XSync (display, False);

    // The application gets a HOME of its own, so neither its settings nor the terms record
    // touch the user's.
    const ScratchHome home;
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry = *e;
        if (entry.rfind ("HOME=", 0) != 0 && entry.rfind ("XDG_CONFIG_HOME=", 0) != 0)
            env.push_back (entry);
    }
    env.push_back ("HOME=" + home.path.string());
    env.push_back ("XDG_CONFIG_HOME=" + (home.path / ".config").string());
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    std::string program = TALUVERO_STANDALONE;
    char* argv[] = { program.data(), nullptr };
    pid_t pid = 0;
    ASSERT_EQ (posix_spawn (&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0) << program;

    Window window = 0;
    int status = 0;
    bool exited = false;
    const auto deadline = Clock::now() + std::chrono::seconds (30);

    while (window == 0 && Clock::now() < deadline)
    {
        if (waitpid (pid, &status, WNOHANG) == pid)
        {
            exited = true;
            break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        window = findWindow (display, DefaultRootWindow (display), "Taluvero Voice");
    }

    ASSERT_FALSE (exited) << "the application quit on its own, status " << status;

    if (window == 0)
    {
        kill (pid, SIGKILL);
        waitpid (pid, &status, 0);
        XCloseDisplay (display);
        FAIL() << "no window titled \"Taluvero Voice\" within 30 s";
    }

    // Give it a moment to finish opening, then close it as a window manager would.
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long> (deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent (display, window, False, NoEventMask, &event);
    XFlush (display);

    const auto closeDeadline = Clock::now() + std::chrono::seconds (20);
    while (! exited && Clock::now() < closeDeadline)
    {
        if (waitpid (pid, &status, WNOHANG) == pid)
            exited = true;
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }

    if (! exited)
    {
        kill (pid, SIGKILL);
        waitpid (pid, &status, 0);
    }

    XCloseDisplay (display);
    ASSERT_TRUE (exited) << "the application did not quit within 20 s of the close request";
    ASSERT_TRUE (WIFEXITED (status)) << "ended by signal " << (WIFSIGNALED (status) ? WTERMSIG (status) : 0);
    EXPECT_EQ (WEXITSTATUS (status), 0);

    // Closing without accepting leaves no terms record behind.
    EXPECT_FALSE (std::filesystem::exists (home.path / ".config" / "Taluvero" / "Taluvero Voice.settings"));
}

} // namespace
