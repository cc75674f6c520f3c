/*
 * Tracks, for each thread, which server calls are under way and ties them to the socket waits
 * those calls run into. The outermost scope installs an observer on PosixSocket. After each
 * unfinished slice of a wait, the observer gives the user interface a turn and answers whether to
 * go on, which is how a requested cancel reaches the socket. Closing that scope puts the former
 * observer back, tells the subscribers and then arranges for the work kept by WhenIdle to run.
 * Scopes must close in the reverse order of opening, since each one restores the text it found.
 */
#include "platform/CallActivity.h"

#include "platform/PosixSocket.h"
#include "platform/UserInterface.h"

#include <QCoreApplication>
#include <QLocale>
#include <QThread>
#include <QtGlobal>

#include <deque>
#include <utility>
#include <vector>

namespace zevra {

namespace {

// Hands a long socket wait of this thread to the user interface between its slices.
class KeepAliveObserver final : public PosixSocket::WaitObserver {
public:
    bool StillWaiting() noexcept override;
    void WaitEnded() noexcept override;
};

struct ActivityState {
    int depth = 0;
    // A count and not a flag, so that an inner scope that is not cancellable leaves an outer
    // scope's permission standing.
    int cancellable = 0;
    bool cancelRequested = false;
    bool insideWait = false;
    bool shown = false;
    QString what;
    CallActivity::Clock::time_point start;
    std::deque<std::function<void()>> deferred;
    // Set while a flush is queued in the event loop, so that at most one is queued at a time.
    bool flushPosted = false;
    std::vector<std::pair<int, std::function<void()>>> subscribers;
    int nextSubscriber = 1;
    KeepAliveObserver observer;
    PosixSocket::WaitObserver* previousObserver = nullptr;
};

ActivityState& State() {
    thread_local ActivityState state;
    return state;
}

void Notify() {
    // A subscriber may unsubscribe (or subscribe) while told.
    const auto subscribers = State().subscribers;
    for (const auto& [id, changed] : subscribers) {
        if (changed) {
            // One failing subscriber must not keep the others from being told, nor let an
            // exception out into a scope's destructor or a noexcept wait.
            try {
                changed();
            } catch (...) {
                qWarning("A subscriber of the call activity failed");
            }
        }
    }
}

// Answering false makes the socket wait fail with WSAEINTR. A cancel requested earlier is answered
// before the windows get a turn; one requested during that turn is caught by the last line,
// without waiting for another slice.
bool KeepAliveObserver::StillWaiting() noexcept {
    ActivityState& state = State();
    if (state.cancelRequested)
        return false;
    // Reached only after a full slice has passed, so a call whose waits are all shorter is never
    // marked as shown.
    if (!state.shown) {
        state.shown = true;
        Notify();
    }
    state.insideWait = true;
    try {
        CurrentUserInterface().KeepAliveWhileWaiting();
    } catch (...) {
        qWarning("Keeping the windows alive during a call failed");
    }
    state.insideWait = false;
    return !state.cancelRequested;
}

void KeepAliveObserver::WaitEnded() noexcept {
    try {
        CurrentUserInterface().WaitEnded();
    } catch (...) {
        qWarning("Ending a kept-alive wait failed");
    }
}

void FlushDeferred();

// Runs the kept work from the event loop, where no call is under way.
void PostFlush() {
    ActivityState& state = State();
    if (state.deferred.empty() || state.flushPosted)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || app->thread() != QThread::currentThread()) {
        FlushDeferred(); // no event loop of the windows here: the scope's end is between calls
        return;
    }
    state.flushPosted = true;
    QMetaObject::invokeMethod(
        app,
        [] {
            // Cleared before the flush, so that a scope closed by the kept work can post the next
            // one.
            State().flushPosted = false;
            FlushDeferred();
        },
        Qt::QueuedConnection);
}

void FlushDeferred() {
    ActivityState& state = State();
    // The depth is checked before each item because a call may have begun since the flush was
    // posted. What remains then waits for the PostFlush at the end of that call's outermost scope.
    while (!state.deferred.empty() && state.depth == 0) {
        std::function<void()> work = std::move(state.deferred.front());
        // Removed before it runs, since the work may call WhenIdle or open and close a scope and
        // so come back to this queue.
        state.deferred.pop_front();
        try {
            work();
        } catch (...) {
            qWarning("Work kept until a call ended failed");
        }
    }
}

} // namespace

CallActivity::Scope::Scope(const QString& what, bool cancellable) {
    ActivityState& state = State();
    FOutermost = state.depth == 0;
    FPreviousWhat = state.what;
    if (FOutermost) {
        state.start = Clock::now();
        state.cancelRequested = false;
        state.previousObserver = PosixSocket::SetWaitObserver(&state.observer);
    }
    // The outermost non-empty text wins; an inner scope's text counts only while no outer scope
    // has given one.
    if (state.what.isEmpty())
        state.what = what;
    FCancellable = cancellable;
    if (cancellable)
        ++state.cancellable;
    ++state.depth;
    if (FOutermost)
        Notify();
}

CallActivity::Scope::~Scope() {
    ActivityState& state = State();
    --state.depth;
    if (FCancellable)
        --state.cancellable;
    state.what = FPreviousWhat;
    if (FOutermost) {
        PosixSocket::SetWaitObserver(state.previousObserver);
        state.previousObserver = nullptr;
        state.cancelRequested = false;
        state.shown = false;
        // The depth is already 0 here, so a subscriber that asks Busy() gets false.
        Notify();
        PostFlush();
    }
}

bool CallActivity::Busy() {
    return State().depth > 0;
}

bool CallActivity::Shown() {
    return State().shown;
}

bool CallActivity::InsideWait() {
    return State().insideWait;
}

QString CallActivity::What() {
    const QString& what = State().what;
    return what.isEmpty() ? QStringLiteral("Waiting for the server\u2026") : what;
}

CallActivity::Clock::duration CallActivity::Elapsed() {
    const ActivityState& state = State();
    return state.depth > 0 ? Clock::now() - state.start : Clock::duration::zero();
}

QString CallActivity::ProgressText() {
    if (!Busy())
        return QString();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Elapsed()).count();
    if (seconds < 1)
        return What();
    // Seconds are cut, not rounded: 7.9 s shows as "7 s". The arg() applies to the suffix alone,
    // so a "%1" within the text of What() stays untouched.
    return What() + QStringLiteral(" %1 s").arg(CountText(seconds));
}

bool CallActivity::Cancellable() {
    return State().cancellable > 0;
}

void CallActivity::RequestCancel() {
    ActivityState& state = State();
    if (state.cancellable == 0 || state.cancelRequested)
        return;
    state.cancelRequested = true;
    Notify();
}

bool CallActivity::CancelRequested() {
    return State().cancelRequested;
}

void CallActivity::WhenIdle(std::function<void()> work) {
    if (!work)
        return;
    ActivityState& state = State();
    // While older work is still queued, new work goes behind it even between calls, which keeps
    // the order of asking.
    if (state.depth == 0 && state.deferred.empty()) {
        work();
        return;
    }
    state.deferred.push_back(std::move(work));
    if (state.depth == 0)
        PostFlush();
}

int CallActivity::Subscribe(std::function<void()> changed) {
    ActivityState& state = State();
    const int id = state.nextSubscriber++;
    state.subscribers.emplace_back(id, std::move(changed));
    return id;
}

void CallActivity::Unsubscribe(int id) {
    auto& subscribers = State().subscribers;
    std::erase_if(subscribers, [id](const auto& entry) { return entry.first == id; });
}

QString CallActivity::CountText(qint64 count) {
    // The program's texts are English; their counts are grouped as English groups them.
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(count);
}

} // namespace zevra
