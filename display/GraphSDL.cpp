// Graph, the window layer on SDL2: one window on a thread of its own.
//
// The thread creates the window, renderer and texture and handles every SDL
// call and event, so the game's thread never waits on the window: while the
// game busy-waits or waits for a key the window keeps repainting and reading
// keys. It repaints from the off-screen picture when the picture's version
// changed (at most about 60 times a second) or the window was exposed or
// resized; the renderer's logical size keeps the picture's proportions and
// letterboxes the rest. Keys go to the console's key queue; closing the
// window sends "q". All POSIX signals are blocked on this thread (and on the
// threads SDL starts from it), so the game thread's signal guards alone see
// them, and SDL installs no signal handlers of its own.
#include <SDL.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "Console.h"
#include "Graph.h"

namespace Graph {

namespace {

constexpr uint32_t FRAME_MS = 16; // the least time between two repaints
constexpr uint32_t EVENT_WAIT_MS = 8; // the pause of a round that found no event

enum StartEn : uint8_t { STARTING, STARTED, FAILED };

std::thread* gThread = nullptr; // the window's thread while a window is open
std::atomic<bool> gStop{false}; // asks the thread to close the window and end
std::atomic<bool> gTitlePending{false}; // a new title waits to be shown
std::mutex gStartMutex; // guards gStart
std::condition_variable gStartChanged;
StartEn gStart = STARTING;
bool gAtExitSet = false; // CloseWindow runs when the program returns from main

void ReportStart(StartEn state) {
    {
        std::lock_guard<std::mutex> lock(gStartMutex);
        gStart = state;
    }
    gStartChanged.notify_all();
}

// A key press as the console's callers read keys: the arrows as 0 and a scan code.
void HandleKeyDown(const SDL_KeyboardEvent& key) {
    switch (key.keysym.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        Console::PushKey(13);
        break;
    case SDLK_UP:
        Console::PushKey(0);
        Console::PushKey(72);
        break;
    case SDLK_LEFT:
        Console::PushKey(0);
        Console::PushKey(75);
        break;
    case SDLK_RIGHT:
        Console::PushKey(0);
        Console::PushKey(77);
        break;
    case SDLK_DOWN:
        Console::PushKey(0);
        Console::PushKey(80);
        break;
    case SDLK_ESCAPE:
        Console::PushKey(27);
        break;
    case SDLK_BACKSPACE:
        Console::PushKey(8);
        break;
    case SDLK_TAB:
        Console::PushKey(9);
        break;
    default: // characters arrive as text input, as typed
        break;
    }
}

void HandleEvent(const SDL_Event& event, bool& mustRepaint) {
    switch (event.type) {
    case SDL_QUIT: // the window's close button
        Console::PushKey('q');
        break;
    case SDL_TEXTINPUT:
        for (const char* p = event.text.text; *p != '\0'; p++)
            if (static_cast<unsigned char>(*p) < 128) Console::PushKey(*p);
        break;
    case SDL_KEYDOWN:
        HandleKeyDown(event.key);
        break;
    case SDL_WINDOWEVENT:
        mustRepaint = true;
        break;
    default:
        break;
    }
}

// SDL falls back to drivers that draw nowhere when no display can be reached;
// for the game that is no window at all.
bool ShowsOnAScreen(const char* driver) {
    if (driver == nullptr) return false;
    const std::string name(driver);
    return name != "offscreen" && name != "dummy" && name != "evdev";
}

struct WindowRc {
    SDL_Window* window;
    SDL_Renderer* renderer;
    SDL_Texture* texture;
    uint32_t w, h;
};

void DestroyWindow(WindowRc& win) {
    if (win.texture != nullptr) SDL_DestroyTexture(win.texture);
    if (win.renderer != nullptr) SDL_DestroyRenderer(win.renderer);
    if (win.window != nullptr) SDL_DestroyWindow(win.window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
}

bool CreateWindow(WindowRc& win, int32_t x, int32_t y, uint32_t width, uint32_t height) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0"); // sharp pixels when scaled
    // Without a Wayland session, X11 is the only display worth trying; probing
    // Wayland there only prints complaints on the console.
    if (std::getenv("WAYLAND_DISPLAY") == nullptr && std::getenv("SDL_VIDEODRIVER") == nullptr)
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    if (!ShowsOnAScreen(SDL_GetCurrentVideoDriver())) return false;
    char title[128];
    CopyWindowTitle(title, sizeof title);
    win.window = SDL_CreateWindow(title, x, y, int(width), int(height), SDL_WINDOW_RESIZABLE);
    if (win.window == nullptr) return false;
    win.renderer = SDL_CreateRenderer(win.window, -1, 0);
    if (win.renderer == nullptr) win.renderer = SDL_CreateRenderer(win.window, -1, SDL_RENDERER_SOFTWARE);
    if (win.renderer == nullptr) return false;
    SDL_RenderSetLogicalSize(win.renderer, int(width), int(height));
    win.texture =
        SDL_CreateTexture(win.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, int(width), int(height));
    if (win.texture == nullptr) return false;
    win.w = width;
    win.h = height;
    SDL_StartTextInput();
    return true;
}

void Repaint(WindowRc& win, std::vector<uint8_t>& pixels) {
    static uint32_t argb[NBR_COLORS];
    for (uint32_t c = 0; c < NBR_COLORS; c++)
        argb[c] = 0xFF000000u | uint32_t(PALETTE[c][0]) << 16 | uint32_t(PALETTE[c][1]) << 8 | uint32_t(PALETTE[c][2]);
    uint32_t w = 0, h = 0;
    CopyPicture(pixels, w, h);
    if (w == win.w && h == win.h) {
        void* data = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(win.texture, nullptr, &data, &pitch) == 0) {
            for (uint32_t y = 0; y < h; y++) {
                uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(data) + size_t(y) * size_t(pitch));
                const uint8_t* src = &pixels[size_t(y) * w];
                for (uint32_t x = 0; x < w; x++) row[x] = argb[src[x] % NBR_COLORS];
            }
            SDL_UnlockTexture(win.texture);
        }
    }
    SDL_SetRenderDrawColor(win.renderer, 0, 0, 0, 255);
    SDL_RenderClear(win.renderer);
    SDL_RenderCopy(win.renderer, win.texture, nullptr, nullptr);
    SDL_RenderPresent(win.renderer);
}

void WindowThread(int32_t x, int32_t y, uint32_t width, uint32_t height) {
    WindowRc win{};
    if (!CreateWindow(win, x, y, width, height)) {
        DestroyWindow(win);
        ReportStart(FAILED);
        return;
    }
    std::vector<uint8_t> pixels;
    Repaint(win, pixels);
    ReportStart(STARTED);
    uint64_t shown = PictureVersion();
    uint32_t lastPaint = SDL_GetTicks();
    bool mustRepaint = true;
    while (!gStop.load()) {
        // Polled, never waited for: while SDL waits for an event, each event
        // it queues sends a wake-up message to the window over a second X
        // connection. One still unhandled when the window is destroyed over
        // the first fails on the server, and the X library reports it by
        // ending the program with status 1 when SDL closes that connection.
        SDL_Event event;
        bool anyEvent = false;
        while (SDL_PollEvent(&event) != 0) {
            HandleEvent(event, mustRepaint);
            anyEvent = true;
        }
        if (!anyEvent) SDL_Delay(EVENT_WAIT_MS);
        if (gTitlePending.exchange(false)) {
            char title[128];
            CopyWindowTitle(title, sizeof title);
            SDL_SetWindowTitle(win.window, title);
        }
        const uint32_t now = SDL_GetTicks();
        const uint64_t version = PictureVersion();
        if (mustRepaint || (version != shown && now - lastPaint >= FRAME_MS)) {
            shown = version;
            Repaint(win, pixels);
            lastPaint = now;
            mustRepaint = false;
        }
    }
    DestroyWindow(win);
}

} // namespace

bool OpenWindow(int32_t x, int32_t y, uint32_t width, uint32_t height) {
    CloseWindow();
    gStop = false;
    gStart = STARTING;
    // The thread and every thread SDL starts from it inherit this mask.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    gThread = new std::thread(WindowThread, x, y, width, height);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    StartEn state;
    {
        std::unique_lock<std::mutex> lock(gStartMutex);
        gStartChanged.wait(lock, [] { return gStart != STARTING; });
        state = gStart;
    }
    if (state == FAILED) {
        gThread->join();
        delete gThread;
        gThread = nullptr;
        return false;
    }
    if (!gAtExitSet) {
        gAtExitSet = true;
        std::atexit([] { CloseWindow(); });
    }
    return true;
}

void CloseWindow() {
    if (gThread == nullptr) return;
    gStop = true;
    gThread->join();
    delete gThread;
    gThread = nullptr;
}

bool HasWindow() { return gThread != nullptr; }

void WindowTitleChanged() { gTitlePending = true; }

} // namespace Graph
