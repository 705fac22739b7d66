#pragma once

// The restaurant's menu categories as the back office's categories screen shows them: the whole
// list, read once with every translation of each name and kept for the life of the till, so the
// screen shows the last list at once when it is opened again. It is read again when invalidated
// (after an edit or a delete) and whenever the API client is rebuilt: a change of restaurant never
// leaves the previous restaurant's categories (and their ids) on screen.

#include "core/json.h"
#include "core/provider.h"

#include <vector>

namespace corvane {

// GET categories?return_all_translations=true, no paging: the records in server order.
extern FutureProvider<std::vector<Json>> categoryTreeProvider;

} // namespace corvane
