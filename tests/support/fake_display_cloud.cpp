/*
 * Keeps a customer display supplied with carts and promotion slides. The stream route writes a
 * first snapshot and files the open connection under its cart id; the register cloud's cartChanged
 * hook later looks the cart up there and writes a new snapshot to each connection filed. Routes,
 * hook and object all work on one shared State.
 */
#include "support/fake_display_cloud.h"

#include <QRegularExpression>
#include <QUrl>

#include <map>
#include <optional>

namespace corvane::test {

struct FakeDisplayCloud::State {
    FakeRegisterCloud *carts = nullptr;
    std::vector<Json> slides;
    std::optional<FakeAnswer> promotionsAnswer;
    std::map<QString, std::vector<std::shared_ptr<HttpAnswer>>> streams;

    // The empty line ends the event; without it the client would go on waiting for more fields.
    QByteArray event(const QString &cartId) const
    {
        return "event: cart_snapshot\ndata: " + dumpJson(carts->cart(cartId)) + "\n\n";
    }
    void drop()
    {
        for (auto &[id, list] : streams) {
            for (const auto &stream : list) {
                stream->close();
            }
        }
        streams.clear();
    }
    void prune()
    {
        // Only the closed connections go. The cart's key stays, perhaps with an empty list.
        for (auto &[id, list] : streams) {
            std::erase_if(list, [](const auto &stream) { return !stream->isOpen(); });
        }
    }
};

FakeDisplayCloud::FakeDisplayCloud(FakeCloud &cloud, FakeRegisterCloud &carts) : state_(std::make_shared<State>())
{
    const std::shared_ptr<State> state = state_;
    state->carts = &carts;

    const QRegularExpression streamRoute(QStringLiteral("^pos/customer/viewer/([^/]+)$"));
    cloud.onStreamRegex("GET", streamRoute, [state, streamRoute](const RecordedRequest &request,
                                                                 std::shared_ptr<HttpAnswer> answer) {
        const QString cartId = QUrl::fromPercentEncoding(
            streamRoute.match(QString::fromUtf8(request.apiPath)).captured(1).toUtf8());
        answer->beginStream(200, {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}});
        // Written before the answer is moved into the list below, after which it can't be used
        // here.
        answer->writeChunk(state->event(cartId));
        state->prune();
        state->streams[cartId].push_back(std::move(answer));
    });

    cloud.onRegex("GET", QRegularExpression(QStringLiteral("^pos/customer/viewer/[^/]+/promotions$")),
                  [state](const RecordedRequest &) {
                      if (state->promotionsAnswer) {
                          return *state->promotionsAnswer;
                      }
                      return FakeAnswer::json(200, Json{{"body", Json{{"slides", state->slides}}}});
                  });

    cloud.on("POST", QStringLiteral("_sample/display/drop-streams"), [state](const RecordedRequest &) {
        state->drop();
        return FakeAnswer::empty(204);
    });

    // The hook holds a single function, so the one found there is kept and called first; otherwise
    // its owner would hear of no more changes.
    std::function<void(const QString &)> earlier = carts.cartChanged;
    carts.cartChanged = [state, earlier](const QString &cartId) {
        if (earlier) {
            earlier(cartId);
        }
        const auto found = state->streams.find(cartId);
        if (found == state->streams.end()) {
            return;
        }
        const QByteArray event = state->event(cartId);
        for (const auto &stream : found->second) {
            stream->writeChunk(event);
        }
    };
}

void FakeDisplayCloud::setPromotions(std::vector<Json> slides)
{
    state_->slides = std::move(slides);
}

void FakeDisplayCloud::setPromotionsAnswer(FakeAnswer answer)
{
    // From here on this answer wins over the slides, even over those set later.
    state_->promotionsAnswer = std::move(answer);
}

int FakeDisplayCloud::openStreams(const QString &cartId) const
{
    // Clients may have left since the last stream was opened, so closed connections are removed
    // before counting.
    state_->prune();
    const auto found = state_->streams.find(cartId);
    return found == state_->streams.end() ? 0 : int(found->second.size());
}

void FakeDisplayCloud::dropStreams()
{
    state_->drop();
}

} // namespace corvane::test
