/*
    Starts the standalone application in a temporary HOME on the X server of
    the test run, waits for the window titled "Taluvero Voice" that this very
    process shows, asks it to close as a window manager would
    (WM_DELETE_WINDOW), and expects the program to quit cleanly.

    Other tests run at the same time on the same display, and their windows
    can carry the same title (the window tests' About box does), so the window
    is found by the process that owns it, never by its title alone. A window of
    that title from another process is put on the display first, so a search
    by title alone fails here every time rather than now and then.

    Two parts, kept apart: the child process (POSIX) and the window system
    (X11), whose findWindowOfProcess is the one step another platform needs
    its own version of.
*/
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

// The child process.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// The window system. After gtest: Xlib defines macros (None, Bool, Status) that clash
// with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{

using Clock = std::chrono::steady_clock;

const std::string windowTitle = "Taluvero Voice";

//==============================================================================
// The child process.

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

// The application started with HOME and XDG_CONFIG_HOME in a folder of its own, so
// neither its settings nor the terms record touch the user's. Killed if the test
// leaves before it has quit.
class AppProcess
{
public:
    AppProcess (const std::string& program, const std::filesystem::path& home)
    {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
        {
            const std::string entry = *e;
            if (entry.rfind ("HOME=", 0) != 0 && entry.rfind ("XDG_CONFIG_HOME=", 0) != 0)
                env.push_back (entry);
        }
        env.push_back ("HOME=" + home.string());
        env.push_back ("XDG_CONFIG_HOME=" + (home / ".config").string());

        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back (e.data());
        envp.push_back (nullptr);

        std::string path = program;
        char* argv[] = { path.data(), nullptr };
        started = posix_spawn (&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) == 0;
    }

    ~AppProcess()
    {
        if (started && ! exited)
        {
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
        }
    }

    // True once the process has quit; waits at most the given time for it.
    bool hasQuit (std::chrono::milliseconds wait = {})
    {
        const auto deadline = Clock::now() + wait;

        while (started && ! exited)
        {
            if (waitpid (pid, &status, WNOHANG) == pid)
                exited = true;
            else if (Clock::now() >= deadline)
                break;
            else
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }

        return exited;
    }

    // How it ended, once it has quit: by its own exit, and with which code.
    bool exitedNormally() const { return exited && WIFEXITED (status); }
    int exitCode() const        { return WIFEXITED (status) ? WEXITSTATUS (status) : -1; }
    int endingSignal() const    { return WIFSIGNALED (status) ? WTERMSIG (status) : 0; }

    pid_t pid = 0;
    bool started = false;
    bool exited = false;
    int status = 0;
};

//==============================================================================
// The window system: X11.

// Ignores errors from windows that vanish while the tree is walked.
int ignoreErrors (Display*, XErrorEvent*) { return 0; }

class WindowSystem
{
public:
    using WindowId = Window;

    WindowSystem() : display (XOpenDisplay (nullptr))
    {
        if (display == nullptr)
            return;

        XSetErrorHandler (ignoreErrors);

        // JUCE looks these atoms up without creating them; on a bare X server with no
        // window manager they would not exist yet and it would ignore the close request.
        protocols = XInternAtom (display, "WM_PROTOCOLS", False);
        deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", False);
        wmPid = XInternAtom (display, "_NET_WM_PID", False);
        XSync (display, False);
    }

    ~WindowSystem()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool isOpen() const { return display != nullptr; }

    // The window with the given title that the given process shows on screen, or 0.
    // The framework marks each window it makes with its process id (_NET_WM_PID).
    // Only a mapped window counts: while the application starts, its main window is
    // made and then made again (when it becomes fixed-size), and the first one, never
    // shown, is gone by the time a close request would reach it.
    WindowId findWindowOfProcess (pid_t pid, const std::string& title) const
    {
        return findIn (DefaultRootWindow (display), pid, title);
    }

    // The close request a window manager sends when the user closes the window.
    void askToClose (WindowId window) const
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long> (deleteWindow);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (display, window, False, NoEventMask, &event);
        XFlush (display);
    }

    // A window of this process under the given title, marked with this process's id,
    // as the window of another test on the display would be.
    WindowId openWindowOfThisProcess (const std::string& title) const
    {
        const Window window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 40, 30, 0, 0, 0);
        XStoreName (display, window, title.c_str());
        const unsigned long ownPid = static_cast<unsigned long> (getpid());
        XChangeProperty (display, window, wmPid, XA_CARDINAL, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (&ownPid), 1);
        XMapWindow (display, window);
        XSync (display, False);
        return window;
    }

    void closeWindowOfThisProcess (WindowId window) const
    {
        XDestroyWindow (display, window);
        XSync (display, False);
    }

    // Whether a close request was sent to a window of this process. A request sent
    // with no event mask goes to the window's creator, that is, to this connection.
    bool gotCloseRequest (WindowId window) const
    {
        XSync (display, False);
        XEvent event {};
        bool got = false;

        while (XCheckTypedWindowEvent (display, window, ClientMessage, &event))
            got = got || (event.xclient.message_type == protocols
                          && static_cast<Atom> (event.xclient.data.l[0]) == deleteWindow);

        return got;
    }

private:
    // The window's title as _NET_WM_NAME or WM_NAME holds it, whatever text type it was stored in.
    std::string titleOf (Window window) const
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

    bool isShown (Window window) const
    {
        XWindowAttributes attributes {};
        return XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable;
    }

    // The process id in the window's _NET_WM_PID, or 0 when it has none.
    pid_t pidOf (Window window) const
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        pid_t pid = 0;

        if (XGetWindowProperty (display, window, wmPid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining, &data) == Success && data != nullptr)
        {
            // Xlib hands 32-bit items back as longs.
            if (type == XA_CARDINAL && format == 32 && count == 1)
                pid = static_cast<pid_t> (*reinterpret_cast<const unsigned long*> (data));

            XFree (data);
        }

        return pid;
    }

    WindowId findIn (Window parent, pid_t pid, const std::string& title) const
    {
        Window root = 0, parentOut = 0, *children = nullptr;
        unsigned int count = 0;

        if (XQueryTree (display, parent, &root, &parentOut, &children, &count) == 0)
            return 0;

        Window found = 0;
        for (unsigned int i = 0; i < count && found == 0; ++i)
        {
            if (isShown (children[i]) && pidOf (children[i]) == pid && titleOf (children[i]) == title)
                found = children[i];
            else
                found = findIn (children[i], pid, title);
        }

        if (children != nullptr)
            XFree (children);

        return found;
    }

    Display* display = nullptr;
    Atom protocols = 0, deleteWindow = 0, wmPid = 0;
};

//==============================================================================
TEST (Standalone, OpensItsWindowAndClosesCleanly)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X server (the test command runs ctest under xvfb-run)";

    const WindowSystem windows;
    ASSERT_TRUE (windows.isOpen());

    // Made before the application starts, so a search by title alone meets it first.
    const auto otherWindow = windows.openWindowOfThisProcess (windowTitle);

    const ScratchHome home;
    AppProcess app (TALUVERO_STANDALONE, home.path);
    ASSERT_TRUE (app.started) << TALUVERO_STANDALONE;

    WindowSystem::WindowId window = 0;
    const auto deadline = Clock::now() + std::chrono::seconds (30);

    while (window == 0 && Clock::now() < deadline && ! app.hasQuit (std::chrono::milliseconds (100)))
        window = windows.findWindowOfProcess (app.pid, windowTitle);

    ASSERT_FALSE (app.exited) << "the application quit on its own, exit code " << app.exitCode() << ", signal " << app.endingSignal();
    ASSERT_NE (window, 0u) << "no window titled \"" << windowTitle << "\" of process " << app.pid << " within 30 s";
    EXPECT_NE (window, otherWindow);

    // Give it a moment to finish opening, then close it as a window manager would.
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    windows.askToClose (window);

    const bool quit = app.hasQuit (std::chrono::seconds (20));
    EXPECT_FALSE (windows.gotCloseRequest (otherWindow)) << "the close request went to another process's window";
    windows.closeWindowOfThisProcess (otherWindow);

    ASSERT_TRUE (quit) << "the application did not quit within 20 s of the close request";
    ASSERT_TRUE (app.exitedNormally()) << "ended by signal " << app.endingSignal();
    EXPECT_EQ (app.exitCode(), 0);

    // Closing without accepting leaves no terms record behind.
    EXPECT_FALSE (std::filesystem::exists (home.path / ".config" / "Taluvero" / "Taluvero Voice.settings"));
}

} // namespace
