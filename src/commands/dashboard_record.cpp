/*
 * Builds the Dashboard's unreachable form and its heads section, and writes the record as JSON.
 * One field table per record feeds both write_json and record_keys, so the keys reported and the
 * keys written come from the same rows.
 */
#include "src/commands/dashboard.h"

#include "src/commands/written_fields.h"

namespace app {

// Leaves identity_matches empty; receive sets it to false afterwards when the failure was another
// identity.
Dashboard unreachable_dashboard(bool paired_here, std::string error) {
  Dashboard d;
  d.reachable = false;
  d.error = std::move(error);
  d.paired_here = paired_here;
  return d;
}

// `valid` needs an entry for each head, since it is indexed without a check. A repeated call
// replaces the earlier counts and views.
void set_heads(Dashboard& dashboard, const std::vector<protocol::SignedHead>& heads, const std::vector<bool>& valid) {
  dashboard.heads_total = heads.size();
  dashboard.heads_invalid = 0;
  dashboard.heads.clear();
  // With 120 heads this is 70, so views 70 to 119 are kept. With 50 or fewer it is 0; the
  // comparison keeps the unsigned subtraction from wrapping.
  const std::size_t first_kept = heads.size() > kDashboardHeadsLimit ? heads.size() - kDashboardHeadsLimit : 0;
  for (std::size_t i = 0; i < heads.size(); ++i) {
    const protocol::SignedHead& head = heads[i];
    // Counted before the cut, so an invalid head too old to be shown still adds to the total.
    if (!valid[i]) ++dashboard.heads_invalid;
    if (i >= first_kept) dashboard.heads.push_back(HeadView{head.seq, head.timestamp_ms, head.head, valid[i]});
  }
}

void write_json(protocol::JsonWriter& w, const std::vector<UnreadList>& unread) {
  w.begin_object();
  // List names become object keys; read_lists adds each list at most once, so no key repeats.
  for (const UnreadList& list : unread) w.key(list.list).string(list.error);
  w.end_object();
}

namespace {

constexpr WrittenField<HeadView> kHeadFields[] = {
    written<&HeadView::seq>("seq"),
    written<&HeadView::timestamp_ms>("timestamp_ms"),
    written<&HeadView::head>("head"),
    written<&HeadView::valid>("valid"),
};

// The order of rows is the order of keys; a new Dashboard member needs a row here to reach the
// page.
constexpr WrittenField<Dashboard> kDashboardFields[] = {
    written<&Dashboard::reachable>("reachable"),
    written<&Dashboard::error>("error"),
    written<&Dashboard::paired_here>("paired_here"),
    written<&Dashboard::identity_matches>("identity_matches"),
    written<&Dashboard::status>("status"),
    written<&Dashboard::events>("events"),
    written<&Dashboard::hosts>("hosts"),
    written<&Dashboard::asks>("asks"),
    written<&Dashboard::heads_total>("heads_total"),
    written<&Dashboard::heads_invalid>("heads_invalid"),
    written<&Dashboard::heads>("heads"),
    written<&Dashboard::heads_whole>("heads_whole"),
    written<&Dashboard::unread>("unread"),
};

}  // namespace

void write_json(protocol::JsonWriter& w, const HeadView& head) { write_record<HeadView>(w, kHeadFields, head); }

void write_json(protocol::JsonWriter& w, const Dashboard& d) { write_record<Dashboard>(w, kDashboardFields, d); }

std::vector<std::string_view> record_keys(std::type_identity<HeadView>) { return field_keys<HeadView>(kHeadFields); }
std::vector<std::string_view> record_keys(std::type_identity<Dashboard>) {
  return field_keys<Dashboard>(kDashboardFields);
}

std::string dashboard_to_json(const Dashboard& dashboard) {
  return protocol::to_json_text(dashboard);
}

}  // namespace app
