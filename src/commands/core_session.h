// The first steps of every command that talks to the paired Core: the data
// directory, then a live connection from the Link (ensure_link, finding a lost
// Core again by a browse on the app's blocking pool). Any worker thread.
#pragma once

#include <asio/awaitable.hpp>

#include "korvend/quic/connection.h"
#include "protocol/result.h"
#include "src/commands/app.h"
#include "src/state/data_dir.h"

namespace app {

class Link;

struct CoreSession {
  DataDir dir;
  korvend::Connection connection;
};

// ensure_link for `app`; fails with its text.
asio::awaitable<protocol::Result<korvend::Connection>> link_for(const App& app, const DataDir& dir,
                                                                Link& link);

// data_dir, then link_for; fails with the text of the first that fails.
asio::awaitable<protocol::Result<CoreSession>> reach_core(const App& app, Link& link);

}  // namespace app
