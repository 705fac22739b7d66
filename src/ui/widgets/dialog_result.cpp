#include "ui/widgets/dialog_result.h"

#include <coroutine>
#include <memory>

namespace corvane {

namespace {

struct DialogFinished {
    struct Outcome {
        bool resumed = false;
        std::optional<int> result;
    };

    QDialog *dialog;
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        auto state = outcome;
        QObject::connect(dialog, &QDialog::finished, dialog, [handle, state](int result) {
            if (!state->resumed) {
                state->resumed = true;
                state->result = result;
                handle.resume();
            }
        });
        QObject::connect(dialog, &QObject::destroyed, [handle, state] {
            if (!state->resumed) {
                state->resumed = true;
                handle.resume();
            }
        });
    }
    std::optional<int> await_resume() const { return outcome->result; }
};

} // namespace

QCoro::Task<std::optional<int>> dialogResult(QDialog *dialog)
{
    // A named awaiter: g++ 12 mishandles temporaries with destructors inside co_await.
    DialogFinished finished{dialog};
    std::optional<int> result = co_await finished;
    co_return result;
}

} // namespace corvane
