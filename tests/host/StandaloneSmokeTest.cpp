/*
    Starts the standalone application with user folders of its own on the
    display of the test run, waits for the window titled "Taluvero Voice" that
    this very process shows, asks it to close as a window manager would, and
    expects the program to quit cleanly. On Windows (under Wine) it also goes
    through the first run: the consent screen, the acceptance record in the
    user's application-data folder, the application's own settings beside it,
    and a plug-in instance in a host that reads the record as accepted.

    Other tests run at the same time on the same display, and their windows
    can carry the same title (the window tests' About box does), so the window
    is found by the process that owns it, never by its title alone. A window of
    that title from another process is put on the display first, so a search
    by title alone fails here every time rather than now and then.

    Two parts per system, kept apart: the child process with its user folders
    (POSIX, or Win32 in a Wine prefix) and the window system (X11, or Win32),
    whose findWindowOfProcess is the step each system does its own way.
*/
#include <gtest/gtest.h>

#ifdef _WIN32
 #include "WinePaths.h"

 #include <shlobj.h>
#else
// After gtest: Xlib defines macros (None, Bool, Status) that clash with its names.
 #include <X11/Xatom.h>
 #include <X11/Xlib.h>
 #include <X11/Xutil.h>
 #include <signal.h>
 #include <spawn.h>
 #include <sys/wait.h>
 #include <unistd.h>

extern char** environ;
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

const std::string windowTitle = "Taluvero Voice";

#ifdef _WIN32
//==============================================================================
// The child process: Win32, under Wine.

// The Windows path of a file of the build tree, which CMake names by its Linux path.
std::wstring windowsPath (const std::string& path)
{
    const auto utf8 = taluvero::test::toWinePath (path);
    std::wstring wide (utf8.size(), L'\0');
    wide.resize (static_cast<size_t> (MultiByteToWideChar (CP_UTF8, 0, utf8.data(), static_cast<int> (utf8.size()),
                                                           wide.data(), static_cast<int> (wide.size()))));
    return wide;
}

// The user's application-data folder, where both settings files live. It cannot be moved
// for one process, and the tests empty the application's folders in it, so they run only
// under Wine, whose prefix the test command makes for the run.
class UserFolders
{
public:
    UserFolders()
    {
        wchar_t folder[MAX_PATH] = {};

        if (! taluvero::test::isRunningUnderWine() || SHGetFolderPathW (nullptr, CSIDL_APPDATA, nullptr, 0, folder) != S_OK)
            return;

        path = folder;
        std::error_code ignored;
        std::filesystem::remove_all (path / "Taluvero", ignored);
        std::filesystem::remove_all (path / "Taluvero Voice", ignored);
    }

    std::filesystem::path termsFile() const { return path / "Taluvero" / "Taluvero Voice.settings"; }
    std::filesystem::path standaloneSettingsFile() const { return path / "Taluvero Voice" / "Taluvero Voice.settings"; }

    std::filesystem::path path;
};

// A program started with the test's environment (the Wine prefix of the run). Killed if the
// test leaves before it has quit.
class AppProcess
{
public:
    AppProcess (const std::string& program, const UserFolders&, const std::wstring& arguments = {})
    {
        const auto file = windowsPath (program);
        std::wstring commandLine = L"\"" + file + L"\" " + arguments;
        STARTUPINFOW startup {};
        startup.cb = sizeof (startup);
        PROCESS_INFORMATION info {};
        started = CreateProcessW (file.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                                  nullptr, nullptr, &startup, &info) != 0;

        if (started)
        {
            process = info.hProcess;
            CloseHandle (info.hThread);
            pid = info.dwProcessId;
        }
    }

    ~AppProcess()
    {
        if (started && ! exited)
        {
            TerminateProcess (process, 1);
            WaitForSingleObject (process, INFINITE);
        }

        if (process != nullptr)
            CloseHandle (process);
    }

    // True once the process has quit; waits at most the given time for it.
    bool hasQuit (std::chrono::milliseconds wait = {})
    {
        if (started && ! exited && WaitForSingleObject (process, static_cast<DWORD> (wait.count())) == WAIT_OBJECT_0)
        {
            exited = true;
            GetExitCodeProcess (process, &status);
        }

        return exited;
    }

    bool quitCleanly() const { return exited && status == 0; }
    std::string howItEnded() const { return "exit code " + std::to_string (status); }

    DWORD pid = 0;
    bool started = false;
    bool exited = false;
    DWORD status = 0;

private:
    HANDLE process = nullptr;
};

//==============================================================================
// The window system: Win32.

class WindowSystem
{
public:
    using WindowId = HWND;

    WindowSystem()
    {
        WNDCLASSW windowClass {};
        windowClass.lpfnWndProc = recordCloseRequests;
        windowClass.hInstance = GetModuleHandleW (nullptr);
        windowClass.lpszClassName = L"TaluveroSmokeTestWindow";
        RegisterClassW (&windowClass);
    }

    bool isOpen() const { return true; }

    // The visible top-level window with the given title that the given process owns, or null.
    WindowId findWindowOfProcess (DWORD pid, const std::string& title) const
    {
        struct Search
        {
            DWORD pid;
            std::wstring title;
            HWND found = nullptr;
        } search { pid, std::wstring (title.begin(), title.end()) };

        EnumWindows ([] (HWND window, LPARAM context) -> BOOL
        {
            auto& s = *reinterpret_cast<Search*> (context);
            DWORD owner = 0;
            GetWindowThreadProcessId (window, &owner);
            wchar_t text[256] = {};
            GetWindowTextW (window, text, 256);

            if (owner == s.pid && IsWindowVisible (window) && s.title == text)
            {
                s.found = window;
                return FALSE;
            }

            return TRUE;
        }, reinterpret_cast<LPARAM> (&search));

        return search.found;
    }

    // What Windows sends when the user closes the window.
    void askToClose (WindowId window) const { PostMessageW (window, WM_CLOSE, 0, 0); }

    // A click with the left button at a point of the plug-in's window, which fills the bottom
    // of the application window's client area inside its one-pixel border, below the title
    // bar and the muted-input notice.
    void clickInEditor (WindowId window, int x, int y) const
    {
        RECT client {};
        GetClientRect (window, &client);
        const int border = (client.right - editorWidth) / 2;
        const LPARAM at = MAKELPARAM (border + x, client.bottom - border - editorHeight + y);
        PostMessageW (window, WM_MOUSEMOVE, 0, at);
        PostMessageW (window, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageW (window, WM_LBUTTONUP, 0, at);
    }

    // A window of this process under the given title, as the window of another test would be.
    WindowId openWindowOfThisProcess (const std::string& title) const
    {
        const std::wstring wideTitle (title.begin(), title.end());
        const HWND window = CreateWindowExW (0, L"TaluveroSmokeTestWindow", wideTitle.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                             0, 0, 40, 30, nullptr, nullptr, GetModuleHandleW (nullptr), nullptr);
        pumpMessages();
        return window;
    }

    void closeWindowOfThisProcess (WindowId window) const { DestroyWindow (window); }

    bool gotCloseRequest (WindowId) const
    {
        pumpMessages();
        return closeRequested;
    }

private:
    static constexpr int editorWidth = 1000, editorHeight = 690;

    static inline bool closeRequested = false;

    static LRESULT CALLBACK recordCloseRequests (HWND window, UINT message, WPARAM w, LPARAM l)
    {
        if (message == WM_CLOSE)
        {
            closeRequested = true;
            return 0;
        }

        return DefWindowProcW (window, message, w, l);
    }

    static void pumpMessages()
    {
        MSG message;
        while (PeekMessageW (&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage (&message);
            DispatchMessageW (&message);
        }
    }
};

#else
//==============================================================================
// The child process: POSIX.

// A HOME of the test's own, so that neither the application's settings nor the terms
// record touch the user's.
class UserFolders
{
public:
    UserFolders()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "taluvero-standalone-XXXXXX").string();
        path = mkdtemp (pattern.data());
        std::filesystem::create_directories (path / ".config");
    }
    ~UserFolders()
    {
        std::error_code ignored;
        std::filesystem::remove_all (path, ignored);
    }

    std::filesystem::path termsFile() const { return path / ".config" / "Taluvero" / "Taluvero Voice.settings"; }
    std::filesystem::path standaloneSettingsFile() const { return path / ".config" / "Taluvero Voice.settings"; }

    std::filesystem::path path;
};

// The application started with HOME and XDG_CONFIG_HOME in a folder of its own, so
// neither its settings nor the terms record touch the user's. Killed if the test
// leaves before it has quit.
class AppProcess
{
public:
    AppProcess (const std::string& program, const UserFolders& folders)
    {
        const auto& home = folders.path;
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

    bool quitCleanly() const { return exited && WIFEXITED (status) && WEXITSTATUS (status) == 0; }

    std::string howItEnded() const
    {
        if (WIFSIGNALED (status))
            return "ended by signal " + std::to_string (WTERMSIG (status));
        return "exit status " + std::to_string (WEXITSTATUS (status));
    }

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

#endif

//==============================================================================
// Waits up to 30 s for the application's own window; null if it quits first or shows none.
WindowSystem::WindowId waitForWindowOf (AppProcess& app, const WindowSystem& windows)
{
    WindowSystem::WindowId window {};
    const auto deadline = Clock::now() + std::chrono::seconds (30);

    while (! window && Clock::now() < deadline && ! app.hasQuit (std::chrono::milliseconds (100)))
        window = windows.findWindowOfProcess (app.pid, windowTitle);

    return window;
}

TEST (Standalone, OpensItsWindowAndClosesCleanly)
{
   #ifndef _WIN32
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X server (the test command runs ctest under xvfb-run)";
   #endif

    const UserFolders folders;
    ASSERT_FALSE (folders.path.empty()) << "no user folders of the test's own (on Windows: run under Wine)";

    const WindowSystem windows;
    ASSERT_TRUE (windows.isOpen());

    // Made before the application starts, so a search by title alone meets it first.
    const auto otherWindow = windows.openWindowOfThisProcess (windowTitle);

    AppProcess app (TALUVERO_STANDALONE, folders);
    ASSERT_TRUE (app.started) << TALUVERO_STANDALONE;

    const auto window = waitForWindowOf (app, windows);
    ASSERT_FALSE (app.exited) << "the application quit on its own, " << app.howItEnded();
    ASSERT_TRUE (window) << "no window titled \"" << windowTitle << "\" of process " << app.pid << " within 30 s";
    EXPECT_NE (window, otherWindow);

    // Give it a moment to finish opening, then close it as a window manager would.
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    windows.askToClose (window);

    // Under Wine the application takes about ten seconds to quit.
    const bool quit = app.hasQuit (std::chrono::seconds (60));
    EXPECT_FALSE (windows.gotCloseRequest (otherWindow)) << "the close request went to another process's window";
    windows.closeWindowOfThisProcess (otherWindow);

    ASSERT_TRUE (quit) << "the application did not quit within 60 s of the close request";
    EXPECT_TRUE (app.quitCleanly()) << app.howItEnded();

    // Closing without accepting leaves no terms record behind.
    EXPECT_FALSE (std::filesystem::exists (folders.termsFile()));
}

std::string contentsOf (const std::filesystem::path& file)
{
    std::ifstream in (file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool writeFile (const std::filesystem::path& file, const std::string& text)
{
    std::error_code error;
    std::filesystem::create_directories (file.parent_path(), error);
    std::ofstream out (file, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool> (out.flush());
}

// Settings files as the framework's own writer makes them with a value stored as XML that has
// an element right after text, which the framework's reader crashes on as it turns the value
// back into text. The application starts all the same. Its own settings file, which the
// framework must not read, it starts without, and replaces with what it saves as it quits; an
// ordinary one keeps another program's key. The terms record it reads and leaves as it is.
TEST (Standalone, StartsOverSettingsFilesTheFrameworkWouldCrashOn)
{
   #ifndef _WIN32
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X server (the test command runs ctest under xvfb-run)";
   #endif

    const auto settingsFile = [] (const std::string& value)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n  <VALUE name=\"termsVersion\" val=\"1.0\"/>\n"
               "  <VALUE name=\"foreign\"" + value + "\n</PROPERTIES>\n";
    };
    const auto crashing = settingsFile ("><a>t<b><c/></b></a></VALUE>");
    const auto ordinary = settingsFile (" val=\"kept\"/>");

    struct Case
    {
        const char* what;
        std::string settings;
        bool keepsTheForeignKey;
    };

    for (const Case& c : { Case { "a settings file the framework would crash on", crashing, false },
                           Case { "an ordinary settings file", ordinary, true } })
    {
        SCOPED_TRACE (c.what);
        const UserFolders folders;
        ASSERT_FALSE (folders.path.empty()) << "no user folders of the test's own (on Windows: run under Wine)";
        ASSERT_TRUE (writeFile (folders.standaloneSettingsFile(), c.settings));
        ASSERT_TRUE (writeFile (folders.termsFile(), crashing));

        const WindowSystem windows;
        AppProcess app (TALUVERO_STANDALONE, folders);
        ASSERT_TRUE (app.started) << TALUVERO_STANDALONE;

        const auto window = waitForWindowOf (app, windows);
        ASSERT_FALSE (app.exited) << "the application quit on its own, " << app.howItEnded();
        ASSERT_TRUE (window) << "no window of process " << app.pid << " within 30 s";

        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        windows.askToClose (window);
        ASSERT_TRUE (app.hasQuit (std::chrono::seconds (60))) << "the application did not quit within 60 s of the close request";
        EXPECT_TRUE (app.quitCleanly()) << app.howItEnded();

        const auto saved = contentsOf (folders.standaloneSettingsFile());
        EXPECT_NE (saved.find ("filterState"), std::string::npos) << saved;
        EXPECT_EQ (saved.find ("foreign") != std::string::npos, c.keepsTheForeignKey) << saved;
        EXPECT_EQ (contentsOf (folders.termsFile()), crashing);
    }
}

#ifdef _WIN32

// The first run on Windows: the consent screen covers the window, its accept button does
// nothing until the box is ticked, and accepting records the acceptance in the user's
// application-data folder, where a plug-in instance in a host then finds it. The clicks land
// on the consent screen's tick box and accept button, so the record appears only if that
// screen is the one on top.
TEST (Standalone, AcceptanceGivenOnFirstRunCountsForThePlugin)
{
    const UserFolders folders;
    ASSERT_FALSE (folders.path.empty()) << "no user folders of the test's own: run under Wine";

    const WindowSystem windows;
    AppProcess app (TALUVERO_STANDALONE, folders);
    ASSERT_TRUE (app.started) << TALUVERO_STANDALONE;

    const auto window = waitForWindowOf (app, windows);
    ASSERT_TRUE (window) << "no window of process " << app.pid << " within 30 s, " << app.howItEnded();
    std::this_thread::sleep_for (std::chrono::milliseconds (1500));

    // Where the screen's controls sit in the plug-in's 1000 x 690 window.
    constexpr int tickBoxX = 80, acceptX = 836, bottomRowY = 624;

    windows.clickInEditor (window, acceptX, bottomRowY);
    std::this_thread::sleep_for (std::chrono::milliseconds (1000));
    EXPECT_FALSE (std::filesystem::exists (folders.termsFile())) << "accepted without the consent box ticked";

    windows.clickInEditor (window, tickBoxX, bottomRowY);
    windows.clickInEditor (window, acceptX, bottomRowY);

    // Accepting writes the record before the screen closes.
    std::string record;
    for (int i = 0; i < 100 && record.find ("termsAcceptedAt") == std::string::npos; ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        record = contentsOf (folders.termsFile());
    }

    EXPECT_NE (record.find ("<VALUE name=\"termsVersion\" val=\"1.0\"/>"), std::string::npos) << record;
    EXPECT_NE (record.find ("termsAcceptedAt"), std::string::npos) << record;

    windows.askToClose (window);
    ASSERT_TRUE (app.hasQuit (std::chrono::seconds (60))) << "the application did not quit within 60 s of the close request";
    EXPECT_TRUE (app.quitCleanly()) << app.howItEnded();

    // The application's own settings (its last state among them) are a file of their own,
    // in a folder named after the application; the terms record holds only the record.
    const auto settings = contentsOf (folders.standaloneSettingsFile());
    EXPECT_NE (settings.find ("filterState"), std::string::npos) << folders.standaloneSettingsFile();
    EXPECT_EQ (contentsOf (folders.termsFile()).find ("filterState"), std::string::npos);

    // A plug-in instance made by a host now processes audio: the host tests' case for an
    // accepted record, run against the record the application wrote.
    AppProcess host (TALUVERO_HOST_TESTS, folders, L"--gtest_filter=HostTest.AudioIsProcessedAfterAcceptance --terms-record-given");
    ASSERT_TRUE (host.started) << TALUVERO_HOST_TESTS;
    ASSERT_TRUE (host.hasQuit (std::chrono::seconds (60)));
    EXPECT_TRUE (host.quitCleanly()) << "the hosted plug-in did not process with the application's record, " << host.howItEnded();
}
#endif

} // namespace
