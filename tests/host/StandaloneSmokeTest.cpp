/*
    Starts the standalone application with user folders of its own on the
    display of the test run, waits for the window titled "Taluvero Voice" that
    this very process shows, asks it to close as a window manager would, and
    expects the program to quit cleanly. On Windows (under Wine) it also goes
    through the first run: the consent screen, the acceptance record in the
    user's application-data folder, the application's own settings beside it,
    and a plug-in instance in a host that reads the record as accepted.

    The application's own settings file: a table of files as damage or a hand
    edit leaves them (values the framework's reader stalled or read past its
    buffer on, states whose base64 sizes made it abort or stall, filterStates
    whose size does not match their data, a long note, files that are no
    properties file at all), over each of which the application starts, shows
    its window, quits cleanly and leaves a properties file that keeps the other
    keys; an ordinary file, used as the framework's own application uses it
    (its state restored, its window position restored and saved, the muted-
    input notice shown, other keys kept in their order); and the save 3000 ms
    after a change, made through the "Options" menu, seen on disk before the
    program is ended from outside without a chance to save again.

    Other tests run at the same time on the same display, and their windows
    can carry the same title (the window tests' About box does), so the window
    is found by the process that owns it, never by its title alone. A window of
    that title from another process is put on the display first, so a search
    by title alone fails here every time rather than now and then.

    Two parts per system, kept apart: the child process with its user folders
    (POSIX, or Win32 in a Wine prefix) and the window system (X11, or Win32),
    whose findWindowOfProcess and input are what each system does its own way.
*/
#include <gtest/gtest.h>

#ifdef _WIN32
 #include "WinePaths.h"

 #include <psapi.h>
 #include <shlobj.h>
#else
// After gtest: Xlib defines macros (None, Bool, Status) that clash with its names.
 #include <X11/Xatom.h>
 #include <X11/Xlib.h>
 #include <X11/Xutil.h>
 #include <X11/keysym.h>
 #include <signal.h>
 #include <spawn.h>
 #include <sys/stat.h>
 #include <sys/wait.h>
 #include <unistd.h>

extern char** environ;
#endif

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const std::string windowTitle = "Taluvero Voice";

// The title the framework gives a pop-up menu's window.
const std::string menuTitle = "menu";

struct Point
{
    int x = 0, y = 0;
    bool operator== (const Point& other) const { return x == other.x && y == other.y; }
};

std::ostream& operator<< (std::ostream& out, const Point& p) { return out << '(' << p.x << ", " << p.y << ')'; }

struct Colour
{
    int r = 0, g = 0, b = 0;
    bool operator== (const Colour& other) const { return r == other.r && g == other.g && b == other.b; }
};

enum class Key { up, enter };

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
        fs::remove_all (path / "Taluvero", ignored);
        fs::remove_all (path / "Taluvero Voice", ignored);
    }

    fs::path termsFile() const { return path / "Taluvero" / "Taluvero Voice.settings"; }
    fs::path standaloneSettingsFile() const { return path / "Taluvero Voice" / "Taluvero Voice.settings"; }

    fs::path path;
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

    // Ends the program with no chance to save (Windows has one way for both).
    void end (bool /*asKill*/)
    {
        if (started && ! exited)
            TerminateProcess (process, endedFromOutside);
    }

    bool quitCleanly() const { return exited && status == 0; }
    bool wasEndedFromOutside() const { return exited && status == endedFromOutside; }
    std::string howItEnded() const { return "exit code " + std::to_string (status); }

    // The most memory the program has held so far, when the system says.
    std::optional<std::uint64_t> peakMemoryBytes() const
    {
        PROCESS_MEMORY_COUNTERS counters {};

        if (! K32GetProcessMemoryInfo (process, &counters, sizeof (counters)) || counters.PeakWorkingSetSize == 0)
            return std::nullopt;

        return static_cast<std::uint64_t> (counters.PeakWorkingSetSize);
    }

    DWORD pid = 0;
    bool started = false;
    bool exited = false;
    DWORD status = 0;

private:
    static constexpr UINT endedFromOutside = 77;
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

    // A click with the left button at a point of the window (the framework draws its own
    // title bar, so the whole window is its client area).
    void clickAt (WindowId window, Point at) const
    {
        const LPARAM where = MAKELPARAM (at.x, at.y);
        PostMessageW (window, WM_MOUSEMOVE, 0, where);
        PostMessageW (window, WM_LBUTTONDOWN, MK_LBUTTON, where);
        PostMessageW (window, WM_LBUTTONUP, 0, where);
    }

    // A click at a point of the plug-in's window, which fills the bottom of the application
    // window's client area inside its one-pixel border, below the title bar and the muted-
    // input notice.
    void clickInEditor (WindowId window, int x, int y) const
    {
        RECT client {};
        GetClientRect (window, &client);
        const int border = (client.right - editorWidth) / 2;
        clickAt (window, { border + x, client.bottom - border - editorHeight + y });
    }

    void pressKey (WindowId window, Key key) const
    {
        const WPARAM code = key == Key::up ? VK_UP : VK_RETURN;
        PostMessageW (window, WM_KEYDOWN, code, 1);
        PostMessageW (window, WM_KEYUP, code, static_cast<LPARAM> (0xc0000001));
    }

    // A pop-up closes at once unless its program is the one in front, as it is once the user
    // clicked into it; here nothing clicks the window itself first.
    void bringToFront (WindowId window) const
    {
        SetWindowPos (window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetForegroundWindow (window);
    }

    Point positionOf (WindowId window) const
    {
        RECT r {};
        GetWindowRect (window, &r);
        return { r.left, r.top };
    }

    Point sizeOf (WindowId window) const
    {
        RECT r {};
        GetWindowRect (window, &r);
        return { r.right - r.left, r.bottom - r.top };
    }

    Point screenSize() const { return { GetSystemMetrics (SM_CXSCREEN), GetSystemMetrics (SM_CYSCREEN) }; }

    void moveTo (WindowId window, Point p) const
    {
        SetWindowPos (window, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // The colours on screen down one column of the window, from its top.
    std::vector<Colour> columnOf (WindowId window, int x, int height) const
    {
        const auto origin = positionOf (window);
        std::vector<Colour> column;
        HDC screen = GetDC (nullptr);

        for (int y = 0; y < height; ++y)
        {
            const auto c = GetPixel (screen, origin.x + x, origin.y + y);
            column.push_back ({ GetRValue (c), GetGValue (c), GetBValue (c) });
        }

        ReleaseDC (nullptr, screen);
        return column;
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
        std::string pattern = (fs::temp_directory_path() / "taluvero-standalone-XXXXXX").string();
        path = mkdtemp (pattern.data());
        fs::create_directories (path / ".config");
    }
    ~UserFolders()
    {
        std::error_code ignored;
        fs::remove_all (path, ignored);
    }

    fs::path termsFile() const { return path / ".config" / "Taluvero" / "Taluvero Voice.settings"; }
    fs::path standaloneSettingsFile() const { return path / ".config" / "Taluvero Voice.settings"; }

    fs::path path;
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

    // Ends the program from outside: SIGTERM, which the framework leaves to the system's
    // default (the program ends at once), or SIGKILL.
    void end (bool asKill)
    {
        endedBy = asKill ? SIGKILL : SIGTERM;

        if (started && ! exited)
            kill (pid, endedBy);
    }

    bool quitCleanly() const { return exited && WIFEXITED (status) && WEXITSTATUS (status) == 0; }
    bool wasEndedFromOutside() const { return exited && WIFSIGNALED (status) && WTERMSIG (status) == endedBy; }

    std::string howItEnded() const
    {
        if (WIFSIGNALED (status))
            return "ended by signal " + std::to_string (WTERMSIG (status));
        return "exit status " + std::to_string (WEXITSTATUS (status));
    }

    // The most resident memory the program has held so far (VmHWM).
    std::optional<std::uint64_t> peakMemoryBytes() const
    {
        std::ifstream statusFile ("/proc/" + std::to_string (pid) + "/status");

        for (std::string line; std::getline (statusFile, line);)
            if (line.rfind ("VmHWM:", 0) == 0)
                return std::stoull (line.substr (6)) * 1024;

        return std::nullopt;
    }

    pid_t pid = 0;
    bool started = false;
    bool exited = false;
    int status = 0;
    int endedBy = 0;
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

    // A click with the left button at a point of the window, sent to the window itself (the
    // pointer stays where it is, so that tests beside this one are not disturbed).
    void clickAt (WindowId window, Point at) const
    {
        XEvent event {};
        event.xbutton.type = ButtonPress;
        event.xbutton.window = window;
        event.xbutton.root = DefaultRootWindow (display);
        event.xbutton.x = at.x;
        event.xbutton.y = at.y;
        event.xbutton.button = Button1;
        event.xbutton.same_screen = True;
        XSendEvent (display, window, True, ButtonPressMask, &event);
        XFlush (display);
        std::this_thread::sleep_for (std::chrono::milliseconds (50));

        event.xbutton.type = ButtonRelease;
        event.xbutton.state = Button1Mask;
        XSendEvent (display, window, True, ButtonReleaseMask, &event);
        XFlush (display);
    }

    void pressKey (WindowId window, Key key) const
    {
        XEvent event {};
        event.xkey.type = KeyPress;
        event.xkey.window = window;
        event.xkey.root = DefaultRootWindow (display);
        event.xkey.keycode = XKeysymToKeycode (display, key == Key::up ? XK_Up : XK_Return);
        event.xkey.same_screen = True;
        XSendEvent (display, window, True, KeyPressMask, &event);
        XFlush (display);
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

        event.xkey.type = KeyRelease;
        XSendEvent (display, window, True, KeyReleaseMask, &event);
        XFlush (display);
    }

    // The click itself brings the program in front here.
    void bringToFront (WindowId window) const
    {
        XRaiseWindow (display, window);
        XSync (display, False);
    }

    Point positionOf (WindowId window) const
    {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child);
        return { x, y };
    }

    Point sizeOf (WindowId window) const
    {
        XWindowAttributes attributes {};
        XGetWindowAttributes (display, window, &attributes);
        return { attributes.width, attributes.height };
    }

    Point screenSize() const
    {
        const auto screen = DefaultScreen (display);
        return { DisplayWidth (display, screen), DisplayHeight (display, screen) };
    }

    // With no window manager on the test display, the window goes where it is put.
    void moveTo (WindowId window, Point p) const
    {
        XMoveWindow (display, window, p.x, p.y);
        XSync (display, False);
    }

    // The colours on screen down one column of the window, from its top.
    std::vector<Colour> columnOf (WindowId window, int x, int height) const
    {
        std::vector<Colour> column;
        XImage* image = XGetImage (display, window, x, 0, 1, static_cast<unsigned int> (height), AllPlanes, ZPixmap);

        if (image == nullptr)
            return column;

        const auto channel = [] (unsigned long pixel, unsigned long mask)
        {
            int shift = 0;
            while (mask != 0 && (mask & 1) == 0)
            {
                mask >>= 1;
                ++shift;
            }
            return static_cast<int> ((pixel >> shift) & mask);
        };

        for (int y = 0; y < height; ++y)
        {
            const auto pixel = XGetPixel (image, 0, y);
            column.push_back ({ channel (pixel, image->red_mask), channel (pixel, image->green_mask), channel (pixel, image->blue_mask) });
        }

        XDestroyImage (image);
        return column;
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
// Waits up to 30 s for the window of the application with the given title; null if the
// application quits first or shows none.
WindowSystem::WindowId waitForWindowOf (AppProcess& app, const WindowSystem& windows, const std::string& title = windowTitle)
{
    WindowSystem::WindowId window {};
    const auto deadline = Clock::now() + std::chrono::seconds (30);

    while (! window && Clock::now() < deadline && ! app.hasQuit (std::chrono::milliseconds (100)))
        window = windows.findWindowOfProcess (app.pid, title);

    return window;
}

bool needsDisplay()
{
   #ifdef _WIN32
    return false;
   #else
    return std::getenv ("DISPLAY") == nullptr;
   #endif
}

#define SKIP_WITHOUT_DISPLAY() \
    if (needsDisplay()) \
        GTEST_SKIP() << "needs an X server (the test command runs ctest under xvfb-run)"

TEST (Standalone, OpensItsWindowAndClosesCleanly)
{
    SKIP_WITHOUT_DISPLAY();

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
    EXPECT_FALSE (fs::exists (folders.termsFile()));
}

//==============================================================================
// Settings files: made, read and looked into from outside, as a user or another program would.

// The bytes of the file at the path; nothing for what is no regular file (a FIFO is not opened).
std::string contentsOf (const fs::path& file)
{
    std::error_code error;

    if (! fs::is_regular_file (file, error))
        return {};

    std::ifstream in (file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool writeFile (const fs::path& file, const std::string& text)
{
    std::error_code error;
    fs::create_directories (file.parent_path(), error);
    std::ofstream out (file, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool> (out.flush());
}

// What the application writes: the framework's XML properties layout, whole.
bool isPropertiesFile (const std::string& text)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>";
    const std::string tail = "</PROPERTIES>\r\n";
    return text.rfind (head, 0) == 0 && text.size() >= head.size() + tail.size()
        && text.compare (text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string settingsText (const std::string& valueLines)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n" + valueLines + "</PROPERTIES>\n";
}

// One key as the framework's writer writes it, the value escaped already.
std::string valueLine (const std::string& key, const std::string& escapedValue)
{
    return "<VALUE name=\"" + key + "\" val=\"" + escapedValue + "\"/>";
}

// The keys of a properties file the application wrote, in their order.
std::vector<std::string> keysIn (const std::string& text)
{
    std::vector<std::string> keys;
    const std::regex name ("<VALUE name=\"([^\"]*)\"");

    for (auto i = std::sregex_iterator (text.begin(), text.end(), name); i != std::sregex_iterator(); ++i)
        keys.push_back ((*i)[1]);

    return keys;
}

std::optional<std::string> valueIn (const std::string& text, const std::string& key)
{
    const auto start = "<VALUE name=\"" + key + "\" val=\"";
    const auto at = text.find (start);

    if (at == std::string::npos)
        return std::nullopt;

    const auto from = at + start.size();
    return text.substr (from, text.find ('"', from) - from);
}

//==============================================================================
// The framework's base64 form of a block (MemoryBlock::toBase64Encoding): its size, a dot,
// then six bits a character, taken from the lowest bits of each byte up.
const std::string base64Alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

std::string toBase64 (const std::string& bytes)
{
    auto text = std::to_string (bytes.size()) + ".";
    const auto bits = bytes.size() * 8;

    for (std::size_t start = 0; start < bits; start += 6)
    {
        int sixBits = 0;
        for (std::size_t b = 0; b < 6 && start + b < bits; ++b)
            if ((static_cast<unsigned char> (bytes[(start + b) / 8]) >> ((start + b) % 8)) & 1)
                sixBits |= 1 << b;

        text += base64Alphabet[static_cast<std::size_t> (sixBits)];
    }

    return text;
}

std::string fromBase64 (const std::string& text)
{
    const auto dot = text.find ('.');
    if (dot == std::string::npos)
        return {};

    std::string bytes (std::stoul (text.substr (0, dot)), '\0');
    std::size_t bit = 0;

    for (const auto c : text.substr (dot + 1))
    {
        const auto sixBits = base64Alphabet.find (c);
        for (std::size_t b = 0; b < 6 && sixBits != std::string::npos; ++b, ++bit)
            if (bit / 8 < bytes.size() && ((sixBits >> b) & 1) != 0)
                bytes[bit / 8] = static_cast<char> (bytes[bit / 8] | (1 << (bit % 8)));
    }

    return bytes;
}

// The filterState of a state block holding the text, as the processor writes it: "VC2!",
// the text's length (32 bits, little-endian), the text and a zero byte.
std::string filterStateHolding (const std::string& stateText)
{
    std::string block = "VC2!";
    for (int shift = 0; shift < 32; shift += 8)
        block += static_cast<char> ((stateText.size() >> shift) & 0xff);
    return toBase64 (block + stateText + '\0');
}

// The filterState with its size changed, its characters as they were.
std::string withSizeChangedBy (const std::string& filterState, int change)
{
    const auto dot = filterState.find ('.');
    return std::to_string (std::stoi (filterState.substr (0, dot)) + change) + filterState.substr (dot);
}

// A state the processor would not start with: program 3, and "Mix" at 25 %.
const std::string savedState = "<TaluveroVoice program=\"3\"><PARAM id=\"mix\" value=\"0.25\"/></TaluveroVoice>";

// Whether the filterState the application saved holds that state.
bool holdsTheSavedState (const std::string& settings)
{
    const auto filterState = valueIn (settings, "filterState");
    const auto text = fromBase64 (filterState.value_or (""));
    return text.find ("program=\"3\"") != std::string::npos && text.find ("<PARAM id=\"mix\" value=\"0.25\"/>") != std::string::npos;
}

std::string randomBytes (std::size_t count)
{
    std::mt19937 random (1107);
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i)
        bytes += static_cast<char> (random() & 0xff);
    return bytes;
}

//==============================================================================
// The notice shown while the audio input is muted: a light goldenrod yellow bar with a dark
// goldenrod line beneath, at the top of the window's content. Looked for down a column at the
// window's left edge, left of its text.
bool showsTheMutedInputNotice (const std::vector<Colour>& column)
{
    const Colour bar { 250, 250, 210 }, line { 184, 134, 11 };
    int run = 0;

    for (const auto& c : column)
    {
        if (c == bar)
            ++run;
        else if (c == line && run >= 20)
            return true;
        else
            run = 0;
    }

    return false;
}

// Where the framework puts the window when the settings give no position: centred on the screen.
Point centred (const WindowSystem& windows, WindowSystem::WindowId window)
{
    const auto screen = windows.screenSize();
    const auto size = windows.sizeOf (window);
    return { screen.x / 2 - size.x / 2, screen.y / 2 - size.y / 2 };
}

// The window position written into the settings files below; the window fits the screen there.
constexpr Point positionInFile { 200, 150 };

std::string positionLines()
{
    return valueLine ("windowX", std::to_string (positionInFile.x)) + "\n" + valueLine ("windowY", std::to_string (positionInFile.y)) + "\n";
}

//==============================================================================
// One run of the application over its settings file, from start to quit.
class StandaloneRun
{
public:
    StandaloneRun()
    {
        if (folders.path.empty())
            ADD_FAILURE() << "no user folders of the test's own (on Windows: run under Wine)";
    }

    fs::path settingsFile() const { return folders.standaloneSettingsFile(); }
    std::string settings() const { return contentsOf (settingsFile()); }

    // Starts the application and waits for its window; false (with a failure) if none shows.
    bool start()
    {
        app.emplace (TALUVERO_STANDALONE, folders);

        if (! app->started)
        {
            ADD_FAILURE() << "could not start " << TALUVERO_STANDALONE;
            return false;
        }

        window = waitForWindowOf (*app, windows);

        if (app->exited)
            ADD_FAILURE() << "the application quit on its own, " << app->howItEnded();
        else if (! window)
            ADD_FAILURE() << "no window of process " << app->pid << " within 30 s";

        return window && ! app->exited;
    }

    // Closes the window as a window manager would; true once the application quit cleanly.
    bool closeAndQuit()
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        windows.askToClose (window);

        // Under Wine the application takes about ten seconds to quit.
        if (! app->hasQuit (std::chrono::seconds (60)))
        {
            ADD_FAILURE() << "the application did not quit within 60 s of the close request";
            return false;
        }

        EXPECT_TRUE (app->quitCleanly()) << app->howItEnded();
        return app->quitCleanly();
    }

    // The window's position, once the framework has put it where it will stay.
    Point position() const
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        return windows.positionOf (window);
    }

    Point centredPosition() const { return centred (windows, window); }

    // Whether the muted-input notice shows within a few seconds. Another test's window may
    // cover this one for a moment, so it is brought to the front and looked at again.
    bool showsTheMutedInputNotice() const
    {
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            windows.bringToFront (window);
            std::this_thread::sleep_for (std::chrono::milliseconds (250));

            if (::showsTheMutedInputNotice (windows.columnOf (window, 3, 120)))
                return true;
        }

        return false;
    }

    // Chooses "Reset to default state", the last item of the "Options" menu, from the
    // keyboard; false (with a failure) if the menu does not open. A pop-up menu closes as soon
    // as its program loses the keyboard focus, which the window of another test starting on the
    // same display takes, so the keys follow the menu at once, and a menu that closed before
    // them is opened again.
    bool resetToDefaultStateFromTheOptionsMenu()
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (500));

        for (int attempt = 0; attempt < 3; ++attempt)
        {
            windows.bringToFront (window);
            windows.clickAt (window, optionsButton);

            WindowSystem::WindowId menu {};
            for (int i = 0; i < 500 && ! menu; ++i)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
                menu = windows.findWindowOfProcess (app->pid, menuTitle);
            }

            if (menu && windows.findWindowOfProcess (app->pid, menuTitle) == menu)
            {
                windows.pressKey (window, Key::up);
                windows.pressKey (window, Key::enter);
                return true;
            }
        }

        ADD_FAILURE() << "the \"Options\" button opened no menu that stayed open";
        return false;
    }

    UserFolders folders;
    WindowSystem windows;
    std::optional<AppProcess> app;
    WindowSystem::WindowId window {};

private:
    // The "Options" button, at the left of the title bar the framework draws.
    static constexpr Point optionsButton { 30, 12 };
};

//==============================================================================
// Settings files the framework's own application crashed on, stalled on, read past its
// buffer on, refused or lost; and files that are no properties file at all. Over each the
// application starts, shows its window and quits cleanly, and leaves a properties file (but
// over a folder, which it leaves as it is).
enum class AtThePath { theFile, emptyFolder, folderHoldingAFile, fifo };

enum class StartsWith
{
    theFile,    // the window where the file puts it, the file's state (if it holds one)
    noSettings  // as with no settings file: the window centred, the default state
};

struct SettingsFileRow
{
    const char* name;
    std::string settings;
    std::vector<std::string> linesKept = {}; // lines of the file that the saved file holds as they were
    StartsWith startsWith = StartsWith::theFile;
    bool restoresTheSavedState = false;
    AtThePath atThePath = AtThePath::theFile;
};

std::ostream& operator<< (std::ostream& out, const SettingsFileRow& row) { return out << row.name; }

// The value that stalled the framework's reader (a processing instruction in an element), and
// the one it read past its buffer on (an unterminated character reference), escaped in "val".
const std::string stallingValue = "&lt;a&gt;&lt;?p?&gt;x&lt;/a&gt;";
const std::string overReadValue = "&lt;a&gt;&amp;#x";

std::vector<SettingsFileRow> settingsFileRows()
{
    const auto foreign = valueLine ("foreign", "kept &amp; &lt;well&gt;");
    const auto withPosition = [] (const std::string& lines) { return settingsText (positionLines() + lines); };
    const auto state = filterStateHolding (savedState);
    const auto note = valueLine ("note", std::string (9000, 'n') + " &#8212; the end");

    // A state the processor ignores for its length, over the bound on a state block.
    const auto overTheBound = filterStateHolding ("<TaluveroVoice program=\"3\" pad=\"" + std::string (70000, 'p') + "\"/>");

    std::vector<SettingsFileRow> rows {
        { "AudioSetupThatStalledTheFrameworkAtStart", withPosition (valueLine ("audioSetup", stallingValue) + "\n" + foreign + "\n"), { foreign } },
        { "ValueThatStalledTheFrameworkAtQuit", withPosition (valueLine ("foreign", stallingValue) + "\n"), { valueLine ("foreign", stallingValue) } },
        { "ValueTheFrameworkReadPastItsBufferOn", withPosition (valueLine ("audioSetup", overReadValue) + "\n" + valueLine ("other", overReadValue) + "\n"),
          { valueLine ("other", overReadValue) } },
        { "StateWithANegativeBase64Size", withPosition (valueLine ("filterState", filterStateHolding ("<TaluveroVoice base64:a=\"-1.A\"/>")) + "\n" + foreign + "\n"),
          { foreign } },
        { "StateWithAHugeBase64Size", withPosition (valueLine ("filterState", filterStateHolding ("<TaluveroVoice base64:a=\"1000000000.A\"/>")) + "\n" + foreign + "\n"),
          { foreign } },
        { "FilterStateAnnouncingMoreBytesThanItHolds", withPosition (valueLine ("filterState", withSizeChangedBy (state, 3)) + "\n" + foreign + "\n"), { foreign } },
        { "FilterStateAnnouncingFewerBytesThanItHolds", withPosition (valueLine ("filterState", withSizeChangedBy (state, -1)) + "\n" + foreign + "\n"), { foreign } },
        { "FilterStateOverTheStateBound", withPosition (valueLine ("filterState", overTheBound) + "\n" + foreign + "\n"), { foreign } },
        { "NineKilobytesWithALongNote", withPosition (note + "\n" + valueLine ("filterState", state) + "\n" + foreign + "\n"), { note, foreign }, StartsWith::theFile, true },
        { "RandomBytes", randomBytes (4096), {}, StartsWith::noSettings },
        { "EmptyFile", "", {}, StartsWith::noSettings },
        { "PropertiesFileCutShort", withPosition (valueLine ("filterState", state) + "\n").substr (0, 200), {}, StartsWith::noSettings },
       #ifndef _WIN32
        { "EmptyFolder", "", {}, StartsWith::noSettings, false, AtThePath::emptyFolder },
        { "Fifo", "", {}, StartsWith::noSettings, false, AtThePath::fifo },
        { "FolderHoldingAFile", "", {}, StartsWith::noSettings, false, AtThePath::folderHoldingAFile },
       #endif
    };

    return rows;
}

class StandaloneSettingsFile : public testing::TestWithParam<SettingsFileRow>
{
protected:
    static bool put (const SettingsFileRow& row, const fs::path& path)
    {
        std::error_code error;

        switch (row.atThePath)
        {
            case AtThePath::theFile:            return writeFile (path, row.settings);
            case AtThePath::emptyFolder:        return fs::create_directories (path, error);
            case AtThePath::folderHoldingAFile: return fs::create_directories (path, error) && writeFile (path / "kept", "kept");
            case AtThePath::fifo:
               #ifndef _WIN32
                return mkfifo (path.c_str(), 0600) == 0;
               #endif
                break;
        }

        return false;
    }
};

TEST_P (StandaloneSettingsFile, StartsShowsItsWindowQuitsCleanlyAndKeepsTheOtherKeys)
{
    SKIP_WITHOUT_DISPLAY();

    const auto& row = GetParam();
    StandaloneRun run;
    ASSERT_TRUE (put (row, run.settingsFile()));
    ASSERT_TRUE (run.start());

    // A state block's size is not trusted: no stall, and no memory taken for what it announces.
    if (const auto peak = run.app->peakMemoryBytes())
    {
        EXPECT_LT (*peak, 512u * 1024 * 1024) << "bytes at most, so far";
    }

    const auto position = run.position();
    EXPECT_EQ (position, row.startsWith == StartsWith::theFile ? positionInFile : run.centredPosition());

    ASSERT_TRUE (run.closeAndQuit());

    if (row.atThePath == AtThePath::emptyFolder || row.atThePath == AtThePath::folderHoldingAFile)
    {
        // A folder is no settings file, and is not removed to make room for one: as with the
        // framework's own application, nothing is saved.
        EXPECT_TRUE (fs::is_directory (run.settingsFile()));

        if (row.atThePath == AtThePath::folderHoldingAFile)
        {
            EXPECT_EQ (contentsOf (run.settingsFile() / "kept"), "kept");
        }

        return;
    }

    const auto saved = run.settings();
    EXPECT_TRUE (isPropertiesFile (saved)) << saved.substr (0, 2000);

    for (const auto& line : row.linesKept)
        EXPECT_NE (saved.find (line), std::string::npos) << "lost: " << line.substr (0, 200);

    // The state is saved at quit: the file's own, or the default one where it gave none or one
    // that could not be used.
    EXPECT_TRUE (valueIn (saved, "filterState").has_value());
    EXPECT_EQ (holdsTheSavedState (saved), row.restoresTheSavedState)
        << (row.restoresTheSavedState ? "the file's state was not restored" : "a state that must not be used was restored");
}

INSTANTIATE_TEST_SUITE_P (Over, StandaloneSettingsFile, testing::ValuesIn (settingsFileRows()),
                          [] (const auto& row) { return std::string (row.param.name); });

//==============================================================================
// An ordinary file, as the framework's own application uses it: the state restored, the
// window where the file puts it, the muted-input notice shown; at quit the window's new
// position saved, and every key kept in the file's order, the new ones after them.
TEST (Standalone, UsesAnOrdinarySettingsFileAsTheFrameworksApplicationDoes)
{
    SKIP_WITHOUT_DISPLAY();

    StandaloneRun run;
    const auto lastStateFile = valueLine ("lastStateFile", "/home/x/Stimme &amp; Sprache.state");
    const auto foreign = valueLine ("foreign", "&lt;3 you &amp; me");
    ASSERT_TRUE (writeFile (run.settingsFile(),
                            settingsText (positionLines() + valueLine ("filterState", filterStateHolding (savedState)) + "\n"
                                          + valueLine ("shouldMuteInput", "1") + "\n" + lastStateFile + "\n" + foreign + "\n")));
    ASSERT_TRUE (run.start());

    EXPECT_EQ (run.position(), positionInFile);
    EXPECT_TRUE (run.showsTheMutedInputNotice()) << "no muted-input notice at the top of the window";

    const Point moved { 260, 180 };
    run.windows.moveTo (run.window, moved);
    ASSERT_EQ (run.position(), moved);

    ASSERT_TRUE (run.closeAndQuit());

    const auto saved = run.settings();
    ASSERT_TRUE (isPropertiesFile (saved)) << saved;
    EXPECT_EQ (keysIn (saved), (std::vector<std::string> { "windowX", "windowY", "filterState", "shouldMuteInput", "lastStateFile", "foreign", "audioSetup" }));
    EXPECT_EQ (valueIn (saved, "windowX"), std::to_string (moved.x));
    EXPECT_EQ (valueIn (saved, "windowY"), std::to_string (moved.y));
    EXPECT_TRUE (holdsTheSavedState (saved));
    EXPECT_NE (saved.find (lastStateFile), std::string::npos);
    EXPECT_NE (saved.find (foreign), std::string::npos);
}

//==============================================================================
// The save 3000 ms after a change, over an ordinary file and over one that has become no
// properties file while the application ran: "Reset to default state" removes filterState,
// the file shows it some 3 s later, and then the program is ended from outside, so that only
// what was saved on the way counts.
struct SaveRow
{
    const char* name;
    enum class Meanwhile { nothing, randomBytes, fifo } meanwhile;
    bool endWithKill;
};

std::ostream& operator<< (std::ostream& out, const SaveRow& row) { return out << row.name; }

class StandaloneSave : public testing::TestWithParam<SaveRow> {};

TEST_P (StandaloneSave, SavesAChange3000MsLaterWithoutQuitting)
{
    SKIP_WITHOUT_DISPLAY();

    const auto& row = GetParam();
    StandaloneRun run;
    const auto foreign = valueLine ("foreign", "kept");
    ASSERT_TRUE (writeFile (run.settingsFile(), settingsText (positionLines() + valueLine ("filterState", filterStateHolding (savedState)) + "\n" + foreign + "\n")));
    ASSERT_TRUE (run.start());

    if (row.meanwhile == SaveRow::Meanwhile::randomBytes)
    {
        ASSERT_TRUE (writeFile (run.settingsFile(), randomBytes (4096)));
    }
    else if (row.meanwhile == SaveRow::Meanwhile::fifo)
    {
       #ifndef _WIN32
        fs::remove (run.settingsFile());
        ASSERT_EQ (mkfifo (run.settingsFile().c_str(), 0600), 0);
       #endif
    }

    const auto before = run.settings();
    const auto firstTry = Clock::now();
    ASSERT_TRUE (run.resetToDefaultStateFromTheOptionsMenu());

    // Not saved at once...
    std::this_thread::sleep_for (std::chrono::milliseconds (1500));
    EXPECT_EQ (run.settings(), before) << "saved within 1.5 s of the change";

    // ...but some 3 s after the change, while the program runs on. Keys that met a menu that
    // had just closed (another test's window took the focus) change nothing, so the menu is
    // used again then; the save still comes no sooner than 3 s after the first try.
    const auto isSaved = [&] { const auto text = run.settings(); return isPropertiesFile (text) && ! valueIn (text, "filterState"); };
    const auto savedWithin = [&] (std::chrono::seconds wait)
    {
        for (const auto deadline = Clock::now() + wait; ! isSaved() && Clock::now() < deadline && ! run.app->hasQuit();)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        return isSaved();
    };

    for (int attempt = 1; attempt < 3 && ! savedWithin (std::chrono::seconds (8)); ++attempt)
        ASSERT_TRUE (run.resetToDefaultStateFromTheOptionsMenu());

    const auto savedAfter = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - firstTry);
    ASSERT_FALSE (run.app->exited) << run.app->howItEnded();
    ASSERT_TRUE (savedWithin (std::chrono::seconds (8))) << "not saved within 8 s of the change";
    EXPECT_GE (savedAfter.count(), 3000);

    run.app->end (row.endWithKill);
    ASSERT_TRUE (run.app->hasQuit (std::chrono::seconds (20)));
    EXPECT_TRUE (run.app->wasEndedFromOutside()) << run.app->howItEnded();

    const auto saved = run.settings();
    ASSERT_TRUE (isPropertiesFile (saved)) << saved;
    EXPECT_EQ (keysIn (saved), (std::vector<std::string> { "windowX", "windowY", "foreign" }));
    EXPECT_NE (saved.find (foreign), std::string::npos);
}

const SaveRow saveRows[] {
   #ifdef _WIN32
    { "OrdinaryFileThenTerminated", SaveRow::Meanwhile::nothing, true },
    { "FileTurnedToRandomBytesThenTerminated", SaveRow::Meanwhile::randomBytes, true },
   #else
    { "OrdinaryFileThenSigterm", SaveRow::Meanwhile::nothing, false },
    { "OrdinaryFileThenSigkill", SaveRow::Meanwhile::nothing, true },
    { "FileTurnedToRandomBytesThenSigkill", SaveRow::Meanwhile::randomBytes, true },
    { "FileTurnedToAFifoThenSigterm", SaveRow::Meanwhile::fifo, false },
   #endif
};

INSTANTIATE_TEST_SUITE_P (Standalone, StandaloneSave, testing::ValuesIn (saveRows),
                          [] (const auto& row) { return std::string (row.param.name); });

//==============================================================================
// Settings files as the framework's own writer makes them with a value stored as XML that has
// an element right after text, which the framework's reader crashes on as it turns the value
// back into text. The application starts all the same, over its own settings file and over
// the terms record, and keeps the value in both: in its own file as text, which the framework
// reads back as the same value; the terms record it reads and leaves as it is.
TEST (Standalone, StartsOverSettingsFilesTheFrameworkWouldCrashOn)
{
    SKIP_WITHOUT_DISPLAY();

    const auto settingsFile = [] (const std::string& value)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n  <VALUE name=\"termsVersion\" val=\"1.0\"/>\n"
               "  <VALUE name=\"foreign\"" + value + "\n</PROPERTIES>\n";
    };
    const auto crashing = settingsFile ("><a>t<b><c/></b></a></VALUE>");
    const auto ordinary = settingsFile (" val=\"kept\"/>");

    for (const auto& [what, settings, keptAs] : { std::tuple { "a settings file the framework would crash on", crashing, "val=\"&lt;a&gt;t&lt;b&gt;&lt;c/&gt;&lt;/b&gt;&lt;/a&gt;\"" },
                                                  std::tuple { "an ordinary settings file", ordinary, "val=\"kept\"" } })
    {
        SCOPED_TRACE (what);
        StandaloneRun run;
        ASSERT_TRUE (writeFile (run.settingsFile(), settings));
        ASSERT_TRUE (writeFile (run.folders.termsFile(), crashing));
        ASSERT_TRUE (run.start());
        ASSERT_TRUE (run.closeAndQuit());

        const auto saved = run.settings();
        EXPECT_TRUE (valueIn (saved, "filterState").has_value()) << saved;
        EXPECT_NE (saved.find (keptAs), std::string::npos) << saved;
        EXPECT_EQ (keysIn (saved).at (1), "foreign") << saved;
        EXPECT_EQ (contentsOf (run.folders.termsFile()), crashing);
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
    EXPECT_FALSE (fs::exists (folders.termsFile())) << "accepted without the consent box ticked";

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
