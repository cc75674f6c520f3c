#pragma once

// What the program is doing while it waits for the server, and the rules that let its windows
// stay alive meanwhile without anything else reaching the server.
//
// A call (and a connect with its sign-on) opens an activity scope; scopes nest, and the
// outermost one that says what is done gives the text a window shows ("Applying 200,000
// orders… 7 s"). While a scope is open on a thread, every socket wait of that thread that
// lasts longer than a short slice hands control to the installed user interface between
// slices (UserInterface::KeepAliveWhileWaiting), which keeps the windows painted and answering
// the window manager and takes no input. Nothing may call the server from there: work that
// would (a user action, a keep-alive tick, a typing pause) asks WhenIdle to run it, which runs
// it at once between calls and after the call otherwise. A scope opened as cancellable (a
// connect and its sign-on) may be cancelled from the wait; the wait then fails as an
// interrupted socket call (10004), the connect failure the broker already knows.
//
// The state is per thread: only the thread of the windows keeps them alive.

#include <QString>

#include <chrono>
#include <functional>

namespace zevra {

class CallActivity {
public:
    using Clock = std::chrono::steady_clock;

    class Scope {
    public:
        // `what` says what is being done ("Applying 200,000 orders…"); empty leaves it to an
        // outer scope or to the plain "Waiting for the server…".
        explicit Scope(const QString& what = QString(), bool cancellable = false);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        QString FPreviousWhat;
        bool FCancellable = false;
        bool FOutermost = false;
    };

    // A scope is open on this thread.
    static bool Busy();
    // A socket wait is handing control to the user interface right now (the only place where
    // something could try to call the server while a call is under way).
    static bool InsideWait();
    // The call has waited longer than a slice, so the person sees it (windows are kept alive,
    // controls look disabled); false for the many calls that end before.
    static bool Shown();
    // What is being done; the plain "Waiting for the server…" when no scope said.
    static QString What();
    // Since the outermost scope opened (zero when none is open).
    static Clock::duration Elapsed();
    // What is being done and for how long, for a status bar: the text alone during the first
    // second, then "… 7 s". Empty when no scope is open.
    static QString ProgressText();

    // The innermost scope that says so may be cancelled (a connect or its sign-on).
    static bool Cancellable();
    // Cancels the wait under way when it may be cancelled (otherwise nothing happens); the
    // request lasts until the outermost scope closes.
    static void RequestCancel();
    static bool CancelRequested();

    // Runs `work` now when no scope is open on this thread; otherwise keeps it, in order, and
    // runs it from the event loop once the outermost scope has closed (again kept when another
    // call has begun by then).
    static void WhenIdle(std::function<void()> work);

    // Called when an outermost scope opens or closes, when it is first shown, and when the
    // cancel is requested. The
    // returned number unsubscribes.
    static int Subscribe(std::function<void()> changed);
    static void Unsubscribe(int id);

    // The grouping of counts in the program's texts: 200,000.
    static QString CountText(qint64 count);
};

} // namespace zevra
