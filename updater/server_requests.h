#pragma once
// Addresses on the update server. Every address of the program starts with the feed
// folder of the one server named by the settings.

#include <string>

#include "app/updater_state.h"

// "http://" + server host + "/soft/zarado/".
std::string FeedFolderAddress();

// The list file of a feed: "update_list_ok.txt" or "update_list_m.txt".
std::string ListFileName(Feed feed);
