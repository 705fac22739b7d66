#pragma once

// The printer routes of the tenant's back office on top of the fake cloud: its printer records
// and kitchen stations, kept in memory. An upload from a till ("Sync to back-office") updates
// the records of its branch by device id or adds new ones, so the next import finds them.
//
// Routes it answers (paths after the API root):
//   GET  printers?per_page=N[&branch_id=B]   {"body": {"data": [...records], "pagination"}}: every record
//                                            (the till keeps its branch's and the unbranched)
//   POST printers/sync                       {"branch_id", "printers": [...]}: 200 {"message",
//                                            "count"}; 422 for a body of another form
//   GET  pos/kitchens                        the stations, a plain list
//
// The state lives behind a shared pointer, so the routes keep working when the object is gone.

#include "core/json.h"
#include "support/fake_cloud.h"

#include <functional>
#include <memory>
#include <vector>

namespace corvane::test {

class FakePrinterCloud {
public:
    // Wraps every route before it is installed (the sample restaurant asks for its token).
    using Guard = std::function<FakeCloud::Responder(FakeCloud::Responder)>;

    explicit FakePrinterCloud(FakeCloud &cloud, Guard guard = {});

    // A back-office printer record as GET printers gives it; its "id" is assigned when absent.
    void addPrinter(Json record);
    // A kitchen station as GET pos/kitchens gives it.
    void addKitchen(Json station);
    std::vector<Json> printers() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace corvane::test
