// Support of the system query and system panel tests (see
// SystemTestEnvironment.cpp).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "Ky3PlayerClient.h"
#include "WaitFor.h"

namespace systemtest {

// The host of the tests (not launched).
Ky3PlayerClient& host();

// Serves the main thread's events until done() holds; false after the limit
// (which only guards against a hang).
inline bool serveUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = testwait::patience)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs task on another thread while the main thread serves its events; its
// result.
template <class Task>
auto onOtherThread(Task task) -> decltype(task())
{
    std::future<decltype(task())> result = std::async(std::launch::async, std::move(task));
    EXPECT_TRUE(serveUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return result.get();
}

}  // namespace systemtest
