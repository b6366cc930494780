#include "src/commands/dashboard.h"

namespace app {

Dashboard unreachable_dashboard(bool paired_here, std::string error) {
  Dashboard d;
  d.reachable = false;
  d.error = std::move(error);
  d.paired_here = paired_here;
  return d;
}

void set_heads(Dashboard& dashboard, const std::vector<protocol::SignedHead>& heads, const std::vector<bool>& valid) {
  dashboard.heads_total = heads.size();
  dashboard.heads_invalid = 0;
  dashboard.heads.clear();
  const std::size_t first_kept = heads.size() > kDashboardHeadsLimit ? heads.size() - kDashboardHeadsLimit : 0;
  for (std::size_t i = 0; i < heads.size(); ++i) {
    const protocol::SignedHead& head = heads[i];
    if (!valid[i]) ++dashboard.heads_invalid;
    if (i >= first_kept) dashboard.heads.push_back(HeadView{head.seq, head.timestamp_ms, head.head, valid[i]});
  }
}

void write_json(protocol::JsonWriter& w, const HeadView& head) {
  w.begin_object();
  w.key("seq").u64(head.seq);
  w.key("timestamp_ms").u64(head.timestamp_ms);
  w.key("head").hex(head.head);
  w.key("valid").boolean(head.valid);
  w.end_object();
}

void write_json(protocol::JsonWriter& w, const Dashboard& d) {
  w.begin_object();
  w.key("reachable").boolean(d.reachable);
  w.key("error").optional_string(d.error);
  w.key("paired_here").boolean(d.paired_here);
  w.key("identity_matches");
  if (d.identity_matches)
    w.boolean(*d.identity_matches);
  else
    w.null();
  w.key("status");
  if (d.status)
    w.value(*d.status);
  else
    w.null();
  w.key("events").begin_array();
  for (const protocol::Json& event : d.events) w.value(event);
  w.end_array();
  w.key("hosts").begin_array();
  for (const protocol::HostInfo& host : d.hosts) write_json(w, host);
  w.end_array();
  w.key("asks").begin_array();
  for (const protocol::PendingAsk& ask : d.asks) write_json(w, ask);
  w.end_array();
  w.key("heads_total").u64(d.heads_total);
  w.key("heads_invalid").u64(d.heads_invalid);
  w.key("heads").begin_array();
  for (const HeadView& head : d.heads) write_json(w, head);
  w.end_array();
  w.key("heads_whole").boolean(d.heads_whole);
  w.key("unread").begin_object();
  for (const UnreadList& unread : d.unread) w.key(unread.list).string(unread.error);
  w.end_object();
  w.end_object();
}

std::string dashboard_to_json(const Dashboard& dashboard) {
  return protocol::to_json_text(dashboard);
}

}  // namespace app
