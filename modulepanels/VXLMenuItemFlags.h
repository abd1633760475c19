// The menu items the main document's scripts flag through the bridge
// ("VXLBridge" showMenuItemFlag and hideMenuItemFlag, by the item's action
// name), which the front end shows checked. Any thread.
#pragma once

#include <string>

namespace VXLMenuItemFlags {

void set(const std::string& name, bool on);
bool flagged(const std::string& name);

}  // namespace VXLMenuItemFlags
