#pragma once

// SIGINT and SIGTERM taken by one thread of their own, which calls a stop function. The thread
// lives exactly as long as this object: its destructor ends and joins it, so declared after
// what `stop` touches, it can never reach that after its end.

#include <functional>
#include <thread>

namespace zevra::server {

class StopSignals {
public:
    // Blocks SIGINT and SIGTERM in the calling thread (and so in every thread it starts from
    // here on) and starts the waiting thread. `stop` runs on that thread, at most once.
    explicit StopSignals(std::function<void(int signal)> stop);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    int FSignals = -1; // signalfd of SIGINT and SIGTERM
    int FQuit = -1;    // eventfd: the destructor's word to end
    std::thread FThread;
};

} // namespace zevra::server
