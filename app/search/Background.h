#pragma once
// File and text work off the GUI thread: the work runs on the application's
// thread pool and the awaiting coroutine resumes on the GUI thread with its
// result, so the window stays responsive meanwhile. The work must own
// everything it reads. Callers pass a named lambda (std::move), never a
// temporary written inside the co_await: GCC 12 destroys those twice. At quit the pool is waited for, so a file write that
// has begun always ends (writes are atomic either way).
#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <memory>
#include <type_traits>
#include <utility>

namespace qwed {

template <typename Work>
auto offThread(Work work) -> QCoro::Task<std::invoke_result_t<Work&>> {
    using Result = std::invoke_result_t<Work&>;
    // The pool takes copyable jobs; the promise is shared to fit. Results
    // travel by pointer, so a large one is never copied on the way.
    auto promise = std::make_shared<QPromise<std::shared_ptr<Result>>>();
    QFuture<std::shared_ptr<Result>> future = promise->future();
    auto job = std::make_shared<Work>(std::move(work));
    QThreadPool::globalInstance()->start([promise, job] {
        promise->start();
        promise->addResult(std::make_shared<Result>((*job)()));
        promise->finish();
    });
    std::shared_ptr<Result> result = co_await future;
    co_return std::move(*result);
}

}  // namespace qwed
