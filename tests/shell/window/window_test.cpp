// The real window on a virtual X server of the test's own: the page comes from the
// embedded assets under the app's origin, the policy holds, and core.invoke reaches
// the dispatcher.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/fixture_assets.h"
#include "shell/window/page_window.h"
#include "shell/window_driver.h"
#include "protocol/json/json_reader.h"
#include "protocol/json/json_writer.h"
#include "src/app_context.h"
#include "src/commands/link.h"
#include "src/shell/shell.h"

// Of Xlib and GDK's X11 backend, the calls that unmap a window as a window manager
// does; their headers' names (Window, Status, None) would clash with the tests'.
extern "C" {
struct _XDisplay;
_XDisplay* gdk_x11_display_get_xdisplay(GdkDisplay* display);
unsigned long gdk_x11_window_get_xid(GdkWindow* window);
int XUnmapWindow(_XDisplay* display, unsigned long window);
int XMapWindow(_XDisplay* display, unsigned long window);
}

namespace app {
namespace {

// The JavaScriptCore contexts and values that the program's own code makes. These
// definitions take the place of the library's; calls from WebKit's own libraries are
// passed on uncounted.
std::atomic<int> g_own_script_objects{0};

bool called_from_program(void* caller) {
  Dl_info at{}, self{};
  return dladdr(caller, &at) && dladdr(reinterpret_cast<void*>(&called_from_program), &self) &&
         at.dli_fbase == self.dli_fbase;
}

template <class Fn>
Fn library_function(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace
}  // namespace app

extern "C" {
JSCContext* jsc_context_new(void) {
  static auto real = app::library_function<JSCContext* (*)()>("jsc_context_new");
  if (app::called_from_program(__builtin_return_address(0))) ++app::g_own_script_objects;
  return real();
}
JSCValue* jsc_value_new_string(JSCContext* context, const char* text) {
  static auto real = app::library_function<JSCValue* (*)(JSCContext*, const char*)>("jsc_value_new_string");
  if (app::called_from_program(__builtin_return_address(0))) ++app::g_own_script_objects;
  return real(context, text);
}
JSCValue* jsc_value_new_string_from_bytes(JSCContext* context, GBytes* bytes) {
  static auto real =
      app::library_function<JSCValue* (*)(JSCContext*, GBytes*)>("jsc_value_new_string_from_bytes");
  if (app::called_from_program(__builtin_return_address(0))) ++app::g_own_script_objects;
  return real(context, bytes);
}
}

namespace app {
namespace {

class VirtualDisplay : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(x_.start()) << "Xvfb did not start"; }
  void TearDown() override { x_.stop(); }

 private:
  VirtualX x_;
};

const auto* const g_display = ::testing::AddGlobalTestEnvironment(new VirtualDisplay);

// Points the default icon theme at the folders given, for as long as it lives.
class IconThemePath {
 public:
  explicit IconThemePath(const std::vector<std::string>& dirs) {
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    gchar** old = nullptr;
    gint n = 0;
    gtk_icon_theme_get_search_path(theme, &old, &n);
    saved_.assign(old, old + n);
    g_strfreev(old);
    set(dirs);
  }
  ~IconThemePath() { set(saved_); }

 private:
  static void set(const std::vector<std::string>& dirs) {
    std::vector<const gchar*> path;
    for (const std::string& dir : dirs) path.push_back(dir.c_str());
    gtk_icon_theme_set_search_path(gtk_icon_theme_get_default(), path.data(),
                                   static_cast<gint>(path.size()));
  }
  std::vector<std::string> saved_;
};

// A text property of the window's X11 window ("" when it has none).
std::string x_property(GtkWindow* window, const char* name) {
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window));
  if (!w) return "";
  GdkAtom type;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  if (!gdk_property_get(w, gdk_atom_intern(name, FALSE), GDK_NONE, 0, 4096, FALSE, &type, &format,
                        &length, &data))
    return "";
  std::string text(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  g_free(data);
  return text;
}

class Window : public ::testing::Test {
 protected:
  // Whatever the machine has installed, the icon theme holds no icon of the app's
  // unless a test gives it one.
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    themes_ = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "icon-themes";
    std::filesystem::create_directories(themes_);
    no_app_icon_ = std::make_unique<IconThemePath>(std::vector<std::string>{themes_.string()});
  }

  void open(const AssetSet& assets) { open(app_context(assets)); }

  void open(AppContext context) {
    Builder builder;
    builder.link = &link_;
    builder.handler = [this](const App& app, Link& link, CommandCall& call) {
      if (call.name == "echo") {  // answered at once, like app_info
        call.settle(CommandResult("{\"echo\":" + protocol::to_json_text(call.args) + "}"));
        return true;
      }
      if (call.name == "slow_echo") {  // answered later from another thread
        helpers_.emplace_back([settle = std::move(call.settle)] {
          std::this_thread::sleep_for(std::chrono::milliseconds(400));
          settle(CommandResult(std::string("\"slow\"")));
        });
        return true;
      }
      if (call.name == "large") {  // past the size that goes in parts
        call.settle(CommandResult(large_result()));
        return true;
      }
      if (call.name == "window_of") {  // large, and much like the last one asked for
        const protocol::Json* from = call.args.find("from");
        const std::uint64_t* n = from ? std::get_if<std::uint64_t>(&from->value) : nullptr;
        call.settle(CommandResult(window_result(n ? static_cast<int>(*n) : 0)));
        return true;
      }
      if (call.name == "held") {  // answered when the test says
        held_.push_back(std::move(call.settle));
        return true;
      }
      if (call.name == "discover") {  // the page's search for Cores sends no multicast from here
        call.settle(CommandResult(std::string("[]")));
        return true;
      }
      return invoke_dispatcher(app, link, call);
    };
    protocol::Result<ShellPtr> shell = build_shell(std::move(builder), std::move(context));
    ASSERT_TRUE(shell) << shell.error();
    shell_ = std::move(*shell);
    WebKitWebView* view = shell_web_view(*shell_);
    ASSERT_TRUE(spin_until([&] { return !webkit_web_view_is_loading(view); }));
  }

  void TearDown() override {
    for (std::thread& t : helpers_) t.join();
    for (auto& settle : held_) settle(CommandResult(std::string("null")));
    if (shell_) {
      spin_until([] { return pending_replies() == 0; }, 5);
      EXPECT_EQ(pending_replies(), 0);
      shell_.reset();
    }
    no_app_icon_.reset();
    std::error_code ec;
    std::filesystem::remove_all(themes_, ec);
  }

  WebKitWebView* view() { return shell_web_view(*shell_); }

  // A record-like result of some 1.4 MB, written as JSON.stringify writes it, with
  // brackets, commas, quotes, escapes and text beyond ASCII inside its strings.
  static const std::string& large_result() {
    static const std::string text = [] {
      std::string t = R"({"verified":true,"events":[)";
      for (int n = 0; n < 5000; ++n) {
        const std::string i = std::to_string(n);
        if (n > 0) t += ',';
        t += R"({"seq":)" + i + R"(,"kind":"Decision","content":{"text":"a,b]}{[\"q\\\n )" "\u00e9 \U0001F600 " + i +
             R"(","list":[)" + i + ",[" + i + R"(]],"empty":{},"none":null,"pad":")" + std::string(150, 'x') + R"("}})";
      }
      return t + R"(],"covered":5000})";
    }();
    return text;
  }

  // Some 150 kB: the events `from` to from + 1,999, as JSON.stringify writes them.
  static std::string window_result(int from) {
    std::string t = R"({"events":[)";
    for (int n = from; n < from + 2000; ++n) {
      if (n > from) t += ',';
      t += R"({"seq":)" + std::to_string(n) + R"(,"content":{"text":"event )" + std::to_string(n) +
           R"( \"q\" )" "\u00e9" R"("},"pad":")" + std::string(40, 'x') + R"("})";
    }
    return t + R"(],"from":)" + std::to_string(from) + "}";
  }

  Link link_;
  ShellPtr shell_;
  std::vector<std::thread> helpers_;
  std::vector<std::function<void(CommandResult)>> held_;
  std::filesystem::path themes_;
  std::unique_ptr<IconThemePath> no_app_icon_;
};

TEST_F(Window, OpensTheOneWindowOnTheEmbeddedPage) {
  open(fixture_assets());
  GtkWindow* window = shell_window(*shell_);
  EXPECT_STREQ(gtk_window_get_title(window), "Ostrel");
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  EXPECT_EQ(width, 420);
  EXPECT_EQ(height, 760);
  EXPECT_TRUE(gtk_window_get_resizable(window));
  EXPECT_TRUE(gtk_window_get_decorated(window));
  GList* icons = gtk_window_get_icon_list(window);  // the embedded images: no theme icon here
  EXPECT_EQ(g_list_length(icons), 7u);
  g_list_free(icons);
  EXPECT_EQ(gtk_window_get_icon_name(window), nullptr);
  WebKitSettings* settings = webkit_web_view_get_settings(view());
  EXPECT_TRUE(webkit_settings_get_enable_javascript(settings));
#ifdef NDEBUG
  EXPECT_FALSE(webkit_settings_get_enable_developer_extras(settings));
#endif

  protocol::Json page = evaluate_json(view(), R"(
    const css = getComputedStyle(document.body).backgroundColor;
    localStorage.setItem('zelk.theme', 'dark');
    return { href: location.href, origin: location.origin, title: document.title,
             stored: localStorage.getItem('zelk.theme'),
             probe: !!(window.probe && window.probe.loaded), css: css,
             status: document.getElementById('status').textContent };)");
  EXPECT_EQ(*page.find("href")->string(), "ostrel://localhost/index.html");
  EXPECT_EQ(*page.find("origin")->string(), "ostrel://localhost");
  EXPECT_EQ(*page.find("title")->string(), "shell fixture");
  EXPECT_EQ(*page.find("stored")->string(), "dark");
  EXPECT_EQ(*page.find("probe")->boolean(), true);
  EXPECT_EQ(*page.find("css")->string(), "rgb(238, 240, 243)");
  EXPECT_EQ(*page.find("status")->string(), "probe ready");
  save_screenshot(view(), "fixture");
}

// The dock matches the window to the desktop entry org.dovrane.ostrel by these names.
TEST_F(Window, NamesItselfToTheDesktopByTheAppIdentifier) {
  open(fixture_assets());
  GtkWindow* window = shell_window(*shell_);
  EXPECT_STREQ(g_get_prgname(), "org.dovrane.ostrel");  // also the Wayland app id
  EXPECT_STREQ(g_get_application_name(), "Ostrel");
  EXPECT_EQ(x_property(window, "WM_CLASS"), std::string("org.dovrane.ostrel\0org.dovrane.ostrel\0", 38));
  EXPECT_EQ(x_property(window, "_GTK_APPLICATION_ID"), "org.dovrane.ostrel");
}

TEST_F(Window, TakesTheThemeIconWhereTheThemeHasOne) {
  // A hicolor theme folder holding only the app's icon, beside the system's themes
  // (whose hicolor index names the size folders).
  std::filesystem::path apps = themes_ / "hicolor" / "48x48" / "apps";
  std::filesystem::create_directories(apps);
  GdkPixbuf* red = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 48, 48);
  gdk_pixbuf_fill(red, 0xff0000ff);
  ASSERT_TRUE(gdk_pixbuf_save(red, (apps / "org.dovrane.ostrel.png").c_str(), "png", nullptr, nullptr));
  g_object_unref(red);
  IconThemePath with_app_icon({themes_.string(), "/usr/share/icons"});
  open(fixture_assets());
  GtkWindow* window = shell_window(*shell_);
  EXPECT_STREQ(gtk_window_get_icon_name(window), "org.dovrane.ostrel");
  EXPECT_EQ(gtk_window_get_icon_list(window), nullptr);
  EXPECT_NE(x_property(window, "_NET_WM_ICON"), "");
}

TEST_F(Window, OpensWithoutAnIconWhenNeitherTheThemeNorTheProgramHasOne) {
  AppContext context = app_context(fixture_assets());
  static const AssetSet no_images{};  // outlives the shell
  context.window_icons = &no_images;
  open(std::move(context));
  GtkWindow* window = shell_window(*shell_);
  EXPECT_EQ(gtk_window_get_icon_name(window), nullptr);
  EXPECT_EQ(gtk_window_get_icon_list(window), nullptr);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window)));
}

// A window manager minimises a window by unmapping it, which the toolkit takes for
// iconified; the page then counts as hidden, so it polls no more and its live mark rests.
TEST_F(Window, ThePageOfAMinimisedWindowCountsAsHidden) {
  open(fixture_assets());
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(shell_window(*shell_)));
  auto state = [&] { return evaluate(view(), "return document.visibilityState;"); };
  ASSERT_EQ(state(), "\"visible\"");
  _XDisplay* x = gdk_x11_display_get_xdisplay(gdk_window_get_display(window));
  XUnmapWindow(x, gdk_x11_window_get_xid(window));
  EXPECT_TRUE(spin_until([&] { return (gdk_window_get_state(window) & GDK_WINDOW_STATE_ICONIFIED) != 0; }));
  EXPECT_TRUE(spin_until([&] { return state() == "\"hidden\""; })) << state();
  XMapWindow(x, gdk_x11_window_get_xid(window));
  EXPECT_TRUE(spin_until([&] { return state() == "\"visible\""; })) << state();
}

TEST_F(Window, PolicyRefusesInlineScriptAndForeignConnections) {
  open(fixture_assets());
  protocol::Json r = evaluate_json(view(), R"(
    const s = document.createElement('script');
    s.textContent = 'window.inlineRan = true;';
    document.head.appendChild(s);
    const d = document.createElement('div');
    d.setAttribute('onclick', 'window.handlerRan = true;');
    document.body.appendChild(d);
    d.click();
    let fetched = 'no';
    try { await fetch('http://127.0.0.1:9/x'); fetched = 'yes'; } catch (e) { fetched = 'refused'; }
    await new Promise(r => setTimeout(r, 100));
    let strict = 'no error';
    try { (function () { 'use strict'; Object.prototype.polluted = 1; })(); }
    catch (e) { strict = e.constructor.name; }
    return { inline: window.inlineRan === true, handler: window.handlerRan === true,
             fetched: fetched, violations: window.probe.violations,
             frozen: Object.isFrozen(Object.prototype), polluted: ({}).polluted === 1,
             strict: strict };)");
  EXPECT_EQ(*r.find("inline")->boolean(), false);
  EXPECT_EQ(*r.find("handler")->boolean(), false);
  EXPECT_EQ(*r.find("fetched")->string(), "refused");
  EXPECT_EQ(*r.find("frozen")->boolean(), true);
  EXPECT_EQ(*r.find("polluted")->boolean(), false);
  EXPECT_EQ(*r.find("strict")->string(), "TypeError");
  std::string violations = protocol::to_json_text(*r.find("violations"));
  EXPECT_NE(violations.find("script-src"), std::string::npos) << violations;
  EXPECT_NE(violations.find("connect-src"), std::string::npos) << violations;
}

TEST_F(Window, InvokeResolvesAndRejectsThroughTheDispatcher) {
  open(fixture_assets());
  protocol::Json r = evaluate_json(view(), R"(
    const core = window.__OSTREL__.core;
    const order = [];
    const settle = (label, p) => p.then(v => { order.push(label); return { ok: v }; },
                                        e => { order.push(label); return { err: e, type: typeof e }; });
    const [slow, unknown, echo, badArg, caseName] = await Promise.all([
      settle('slow', core.invoke('slow_echo', {})),
      settle('unknown', core.invoke('no_such_command', {})),
      settle('echo', core.invoke('echo', { a: 1 })),
      settle('badArg', core.invoke('answer_ask', { id: 'a1', allow: 'true' })),
      settle('caseName', core.invoke('App_info')),
    ]);
    return { slow, unknown, echo, badArg, caseName, order,
             frozen: Object.isFrozen(window.__OSTREL__) && Object.isFrozen(core) };)");
  EXPECT_EQ(protocol::to_json_text(*r.find("echo")), R"({"ok":{"echo":{"a":1}}})");
  EXPECT_EQ(protocol::to_json_text(*r.find("slow")), R"({"ok":"slow"})");
  EXPECT_EQ(protocol::to_json_text(*r.find("unknown")),
            R"({"err":"unknown command no_such_command","type":"string"})");
  EXPECT_EQ(protocol::to_json_text(*r.find("caseName")),
            R"({"err":"unknown command App_info","type":"string"})");
  EXPECT_EQ(protocol::to_json_text(*r.find("badArg")),
            R"({"err":"invalid argument allow of command answer_ask: invalid type: string \"true\", expected a boolean","type":"string"})");
  // The slow call was under way while the others were answered.
  const protocol::JsonArray& order = *r.find("order")->array();
  ASSERT_EQ(order.size(), 5u);
  EXPECT_EQ(*order.back().string(), "slow");
  EXPECT_EQ(*r.find("frozen")->boolean(), true);
}

// Without the bridge: a listener of the test's own takes the replies. Each message
// that opens with a mark is answered once under it; one without a mark is dropped.
TEST_F(Window, RawChannelAnswersEachMarkOnceAndDropsMessagesWithoutOne) {
  static const std::string listener =
      "window.replies = []; window.__OSTREL_REPLY__ = (mark, reply) => window.replies.push([mark, reply]);";
  AppContext context = app_context(fixture_assets());
  context.page_scripts = {listener};
  open(std::move(context));
  evaluate(view(), R"(
    const post = m => window.webkit.messageHandlers.ostrel.postMessage(m);
    post(42); post({ cmd: 'echo' }); post('{"cmd":"echo","args":{}}'); post('no mark\n{}');
    post('m.1\n{"cmd":1}'); post('m.2\n[]'); post('m.3\n' + 'x'.repeat((1 << 20) + 1));
    post('m.4\n{"cmd":"echo","args":{}}'); post('m.5\n{"cmd":"slow_echo"}');
    return true;)");
  ASSERT_TRUE(spin_until([&] { return evaluate(view(), "return window.replies.length;") == "5"; }));
  spin_until([] { return false; }, 1);  // nothing more comes
  EXPECT_EQ(evaluate(view(), "return window.replies.sort((a, b) => a[0] < b[0] ? -1 : 1);"),
            R"([["m.1","{\"ok\":false,\"error\":\"malformed command call\"}"],)"
            R"(["m.2","{\"ok\":false,\"error\":\"malformed command call\"}"],)"
            R"(["m.3","{\"ok\":false,\"error\":\"command call too large\"}"],)"
            R"(["m.4","{\"ok\":true,\"value\":{\"echo\":{}}}"],)"
            R"(["m.5","{\"ok\":true,\"value\":\"slow\"}"]])");
}

// The replies reach the page as plain text: the shell makes no script engine object
// of its own beside the one WebKit shares for messages on the main thread, where two
// engines with values passed from one to the other broke their string tables.
TEST_F(Window, RepliesReachThePageWithoutAScriptObjectOfTheShells) {
  const int before = g_own_script_objects.load(), repeated = repeated_replies();
  open(fixture_assets());
  EXPECT_EQ(evaluate(view(), R"(
    const core = window.__OSTREL__.core;
    const a = await core.invoke('echo', { n: 1 }), b = await core.invoke('echo', { n: 1 });
    return [a, b, await core.invoke('slow_echo', {})];)"),
            R"([{"echo":{"n":1}},{"echo":{"n":1}},"slow"])");
  EXPECT_GT(repeated_replies(), repeated) << "the second echo is answered as the same text";
  EXPECT_EQ(g_own_script_objects.load(), before);
}

// A reply past the size that goes whole reaches the page in parts, each parsed in a
// task of its own, and the page gets the value it would have had in one piece;
// other replies pass between the parts.
TEST_F(Window, ALargeReplyReachesThePageInPartsWhole) {
  const int parted = parted_replies(), one_call = one_call_replies();
  open(fixture_assets());
  protocol::Json r = evaluate_json(view(), R"(
    const core = window.__OSTREL__.core;
    const [a, echo, b] = await Promise.all([core.invoke('large', {}), core.invoke('echo', { n: 2 }),
                                            core.invoke('large', {})]);
    return [JSON.stringify(a), echo, JSON.stringify(b) === JSON.stringify(a)];)");
  ASSERT_TRUE(r.array() && r.array()->size() == 3u) << protocol::to_json_text(r).substr(0, 200);
  const std::string* text = (*r.array())[0].string();
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), large_result().size());
  EXPECT_TRUE(*text == large_result()) << "the value differs from the reply";
  EXPECT_EQ(protocol::to_json_text((*r.array())[1]), R"({"echo":{"n":2}})");
  EXPECT_EQ(*(*r.array())[2].boolean(), true) << "a second large reply is sent again, in parts";
  EXPECT_EQ(parted_replies(), parted + 2);
  EXPECT_EQ(one_call_replies(), one_call) << "1.4 MB of runs go call by call";
}

// A large reply much like the last one the page took sends only the elements of its
// list that the page does not hold; the page gets the whole value, the elements it held
// shared and frozen. An unchanged one is "same"; one with nothing in common goes whole.
// Runs this small go in one call with the rest.
TEST_F(Window, ALargeReplyLikeTheLastSendsOnlyWhatChanged) {
  open(fixture_assets());
  const int kept = kept_elements(), repeated = repeated_replies(), one_call = one_call_replies();
  protocol::Json r = evaluate_json(view(), R"(
    const core = window.__OSTREL__.core;
    const a = await core.invoke('window_of', { from: 0 }).catch(e => 'A ' + e);
    if (typeof a === 'string') return a;
    const b = await core.invoke('window_of', { from: 1 }).catch(e => 'B ' + e);
    if (typeof b === 'string') return b;
    const c = await core.invoke('window_of', { from: 1 });
    const d = await core.invoke('window_of', { from: 5000 });
    try { b.events[0].content.text = 'changed'; } catch (e) {}  // not held: the reply stays as sent
    return { texts: [a, b, c, d].map(v => JSON.stringify(v)),
             shared: a.events[1] === b.events[0] && b.events[5] === c.events[5],
             ownLists: a.events !== b.events && b.events !== c.events,
             frozen: Object.isFrozen(c.events[0]) && Object.isFrozen(c.events[0].content) };)");
  const protocol::JsonArray* texts = r.find("texts") ? r.find("texts")->array() : nullptr;
  ASSERT_TRUE(texts && texts->size() == 4u) << protocol::to_json_text(r).substr(0, 200);
  const int froms[] = {0, 1, 1, 5000};
  for (int i = 0; i < 4; ++i) {
    const std::string* text = (*texts)[static_cast<std::size_t>(i)].string();
    ASSERT_TRUE(text);
    EXPECT_TRUE(*text == window_result(froms[i])) << "the value from " << froms[i] << " differs from the reply";
  }
  EXPECT_EQ(*r.find("shared")->boolean(), true);
  EXPECT_EQ(*r.find("ownLists")->boolean(), true);
  EXPECT_EQ(*r.find("frozen")->boolean(), true);
  EXPECT_EQ(kept_elements(), kept + 1999) << "only the new event of the second reply is sent";
  EXPECT_EQ(repeated_replies(), repeated + 1);
  EXPECT_EQ(one_call_replies(), one_call + 3);
}

// Marks of the page's messages, as the bridge posts them, for tests that answer
// them by hand.
constexpr const char* kMarkSpy = R"(
  window.__marks = [];
  (function () {
    var handler = window.webkit.messageHandlers.ostrel, post = handler.postMessage;
    Object.defineProperty(handler, 'postMessage', { value: function (message) {
      window.__marks.push(String(message).split('\n')[0]);
      return post.call(handler, message);
    } });
  })();)";

// Parts that do not make up a reply fail their call at once with the bridge's text,
// and tell the program to stop; parts for a mark nobody waits for change nothing.
TEST_F(Window, PartsOutOfOrderOrMalformedFailTheCallInsteadOfHanging) {
  AppContext context = app_context(fixture_assets());
  context.page_scripts.insert(context.page_scripts.begin(), kMarkSpy);
  open(std::move(context));
  // As the page writes it: the order of keys holds.
  protocol::Json answer = evaluate_json(view(), R"(
    const core = window.__OSTREL__.core;
    const calls = { part: window.__OSTREL_REPLY_PART__, rest: window.__OSTREL_REPLY_REST__,
                    keep: window.__OSTREL_REPLY_KEPT__, whole: window.__OSTREL_REPLY__,
                    list: window.__OSTREL_REPLY_LIST__ };
    const record = '{"ok":true,"value":{"list":[],"n":1}}', path = '["value","list"]';
    const cases = {
      inOrder: [['part', 0, '[1,2]'], ['part', 1, '[{"a":[3]}]'], ['rest', 2, path, record]],
      skipsOne: [['part', 1, '[3]']],
      sameTwice: [['part', 0, '[1]'], ['part', 0, '[1]']],
      notAList: [['part', 0, '{"a":1}']],
      notJson: [['part', 0, '[1,']],
      notText: [['part', 0, 7]],
      fewerParts: [['part', 0, '[1]'], ['rest', 2, path, record]],
      noParts: [['rest', 0, path, record]],
      pathToNothing: [['part', 0, '[1]'], ['rest', 1, '["value","nope"]', record]],
      pathThroughAText: [['part', 0, '[1]'], ['rest', 1, '["value","n","x"]', record]],
      emptyPath: [['part', 0, '[1]'], ['rest', 1, '[]', record]],
      listNotEmpty: [['part', 0, '[1]'], ['rest', 1, path, '{"ok":true,"value":{"list":[9]}}']],
      restNotJson: [['part', 0, '[1]'], ['rest', 1, path, '{"ok":']],
      wholeAfterAPart: [['part', 0, '[1]'], ['whole', '{"ok":true,"value":1}']],
      // Kept runs name the list of the last reply taken: inOrder's [1,2,{"a":[3]}].
      keepsPastTheEnd: [['keep', 0, 1, 4]],
      keepsBackwards: [['keep', 0, 2, 1]],
      keepsNothing: [['keep', 0, 1, 1]],
      keepsFromText: [['keep', 0, '0', 2]],
      keepsAPart: [['keep', 0, 0.5, 2]],
      keepsOutOfTurn: [['part', 0, '[1]'], ['keep', 0, 0, 1]],
      keepsInOrder: [['keep', 0, 1, 3], ['part', 1, '[4]'], ['keep', 2, 0, 1], ['rest', 3, path, record]],
      sameAfterKept: [['whole', 'same']],
      // The runs in one call: keepsInOrder's list is the one held.
      listInOrder: [['list', '[{"from":2,"to":4},[{"b":[5]}],{"from":0,"to":1}]', path, record]],
      listNotJson: [['list', '[[1]', path, record]],
      listNotAList: [['list', '{"from":0,"to":1}', path, record]],
      listEmpty: [['list', '[]', path, record]],
      listRunNeither: [['list', '[[1],7]', path, record]],
      listKeepsPastTheEnd: [['list', '[{"from":3,"to":9}]', path, record]],
      listAfterAPart: [['part', 0, '[1]'], ['list', '[[2]]', path, record]],
      listThenRest: [['list', '[[1]]', path, record], ['rest', 1, path, record]],
    };
    const out = {};
    for (const [name, steps] of Object.entries(cases)) {
      let settled = 'still waiting';
      core.invoke('held', {}).then(v => { settled = { ok: v }; }, e => { settled = { err: e }; });
      const mark = window.__marks[window.__marks.length - 1];
      const threw = steps.map(([fn, ...args]) => {
        try { calls[fn](mark, ...args); return false; } catch (e) { return true; }
      });
      await new Promise(r => setTimeout(r, 0));
      out[name] = { threw, settled };
      if (name === 'inOrder') {  // the call is answered: a part more has nobody to go to
        out.afterTheRest = 'returned';
        try { calls.part(mark, 2, '[4]'); } catch (e) { out.afterTheRest = 'threw'; }
      }
    }
    let unknown = 'returned';
    try { calls.part('nobody.1', 0, '[1]'); } catch (e) { unknown = 'threw'; }
    calls.rest('nobody.1', 1, path, record);
    out.unknownMark = unknown;
    return JSON.stringify(out);)");
  ASSERT_TRUE(answer.string());
  // Which steps threw, for each sequence that fails its call.
  const std::pair<const char*, const char*> failing[] = {
      {"skipsOne", "[true]"},          {"sameTwice", "[false,true]"},     {"notAList", "[true]"},
      {"notJson", "[true]"},           {"notText", "[true]"},             {"fewerParts", "[false,false]"},
      {"noParts", "[false]"},          {"pathToNothing", "[false,false]"}, {"pathThroughAText", "[false,false]"},
      {"emptyPath", "[false,false]"},  {"listNotEmpty", "[false,false]"}, {"restNotJson", "[false,false]"},
      {"wholeAfterAPart", "[false,false]"},
      {"keepsPastTheEnd", "[true]"},   {"keepsBackwards", "[true]"},      {"keepsNothing", "[true]"},
      {"keepsFromText", "[true]"},     {"keepsAPart", "[true]"},          {"keepsOutOfTurn", "[false,true]"},
  };
  const std::pair<const char*, const char*> failing_lists[] = {
      {"listNotJson", "[false]"},      {"listNotAList", "[false]"},       {"listEmpty", "[false]"},
      {"listRunNeither", "[true]"},    {"listKeepsPastTheEnd", "[true]"}, {"listAfterAPart", "[false,true]"},
  };
  const auto failed = [](const char* name, const char* threw) {
    return std::string("\"") + name + R"(":{"threw":)" + threw + R"(,"settled":{"err":"malformed reply from the program"}},)";
  };
  std::string expected = R"({"inOrder":{"threw":[false,false,false],"settled":{"ok":{"list":[1,2,{"a":[3]}],"n":1}}},)"
                         R"("afterTheRest":"threw",)";
  for (const auto& [name, threw] : failing) expected += failed(name, threw);
  // A failed sequence leaves the list held before it: the kept runs and "same" take it.
  expected += R"("keepsInOrder":{"threw":[false,false,false,false],"settled":{"ok":{"list":[2,{"a":[3]},4,1],"n":1}}},)"
              R"("sameAfterKept":{"threw":[false],"settled":{"ok":{"list":[2,{"a":[3]},4,1],"n":1}}},)"
              R"("listInOrder":{"threw":[false],"settled":{"ok":{"list":[4,1,{"b":[5]},2],"n":1}}},)";
  for (const auto& [name, threw] : failing_lists) expected += failed(name, threw);
  expected += R"("listThenRest":{"threw":[false,false],"settled":{"ok":{"list":[1],"n":1}}},)";
  EXPECT_EQ(*answer.string(), expected + R"("unknownMark":"threw"})");
}

// A large reply whose page has loaded again meanwhile stops at its first part: the
// new page never waited for it, and the program owes nothing afterwards.
TEST_F(Window, ALargeReplyToAPageLoadedAgainStops) {
  open(fixture_assets());
  evaluate(view(), "window.__OSTREL__.core.invoke('held', {}); return true;");
  ASSERT_TRUE(spin_until([&] { return held_.size() == 1; }));
  webkit_web_view_reload(view());
  ASSERT_TRUE(spin_until([&] { return !webkit_web_view_is_loading(view()); }));
  const int parted = parted_replies();
  held_.front()(CommandResult(large_result()));
  held_.clear();
  EXPECT_TRUE(spin_until([] { return pending_replies() == 0; }));
  EXPECT_EQ(parted_replies(), parted + 1);
  EXPECT_EQ(evaluate(view(), "return await window.__OSTREL__.core.invoke('echo', { after: 1 });"),
            R"({"echo":{"after":1}})");
}

TEST_F(Window, RefusesNavigationAwayFromTheAppOrigin) {
  open(fixture_assets());
  evaluate(view(), R"(
    window.marker = 42;
    window.opened = window.open('http://127.0.0.1:9/popup');
    location.href = 'http://127.0.0.1:9/elsewhere';
    return true;)");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  spin_until([] { return false; }, 1);  // give a refused navigation time to show
  protocol::Json r = evaluate_json(view(), R"(
    return { href: location.href, marker: window.marker === 42, opened: window.opened === null };)");
  EXPECT_EQ(*r.find("href")->string(), "ostrel://localhost/index.html");
  EXPECT_EQ(*r.find("marker")->boolean(), true);
  EXPECT_EQ(*r.find("opened")->boolean(), true);
  EXPECT_STREQ(webkit_web_view_get_uri(view()), "ostrel://localhost/index.html");

  // Within the origin the window may move: the fallback serves the document.
  webkit_web_view_load_uri(view(), "ostrel://localhost/about");
  ASSERT_TRUE(spin_until([&] { return !webkit_web_view_is_loading(view()); }));
  EXPECT_EQ(evaluate(view(), "return document.title;"), "\"about\"");
}

TEST_F(Window, OnlyGrantedWindowsReachTheCommands) {
  AppContext context = app_context(fixture_assets());
  context.permissions.command_windows = {"other"};
  open(std::move(context));
  EXPECT_EQ(evaluate(view(), R"(
    try { await window.__OSTREL__.core.invoke('echo', {}); return 'resolved'; }
    catch (e) { return e; })"),
            "\"commands are not available to this page\"");
}

// The real page calls through core.invoke: the shell's plugin commands run only as the
// permission table allows, beside the app's own commands, which need no entry.
TEST_F(Window, PluginCallsFromThePageFollowThePermissionTable) {
  if (!lookup_asset(page_assets(), "/index.html")) GTEST_SKIP() << "ui/ holds no page yet";
  open(page_assets());
  protocol::Json r = evaluate_json(view(), R"(
    const call = (name, args) => window.__OSTREL__.core.invoke(name, args)
        .then(v => ({ ok: v }), e => ({ err: e }));
    const info = await call('app_info');
    return {
      app_info: info.ok ? info.ok.version : info,
      inner_size: await call('plugin:window|inner_size'),
      title: await call('plugin:window|title'),
      version: await call('plugin:app|version'),
      identifier: await call('plugin:app|identifier'),
      visible: await call('plugin:window|is_visible', { label: 'main' }),
      set_size: await call('plugin:window|set_size', { size: { width: 10, height: 10 } }),
      close: await call('plugin:window|close'),
      exit: await call('plugin:app|exit', { code: 0 }),
      unknown: await call('plugin:window|no_such_command'),
      image: await call('plugin:image|new', { rgba: [], width: 0, height: 0 }),
    };)");
  EXPECT_EQ(protocol::to_json_text(r),
            R"({"app_info":"0.1.2",)"
            R"("close":{"err":"plugin:window|close is not allowed for the window main"},)"
            R"("exit":{"err":"plugin:app|exit is not allowed for the window main"},)"
            R"("identifier":{"ok":"org.dovrane.ostrel"},)"
            R"("image":{"err":"plugin:image|new is not available in this app"},)"
            R"("inner_size":{"ok":{"height":760,"width":420}},)"
            R"("set_size":{"err":"plugin:window|set_size is not allowed for the window main"},)"
            R"("title":{"ok":"Ostrel"},)"
            R"("unknown":{"err":"plugin:window|no_such_command is not allowed for the window main"},)"
            R"("version":{"ok":"0.1.2"},)"
            R"("visible":{"ok":true}})");
  int width = 0, height = 0;
  gtk_window_get_size(shell_window(*shell_), &width, &height);
  EXPECT_EQ(width, 420);  // the refused set_size changed nothing
  EXPECT_EQ(height, 760);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(shell_window(*shell_))));
}

TEST_F(Window, PluginCallsFromAnotherWindowAreRefused) {
  AppContext context = app_context(fixture_assets());
  context.windows.front().label = "other";
  context.permissions.command_windows = {"other"};  // the app's commands stay open to it
  open(std::move(context));
  protocol::Json r = evaluate_json(view(), R"(
    const call = name => window.__OSTREL__.core.invoke(name, {})
        .then(v => ({ ok: v }), e => ({ err: e }));
    return [await call('plugin:window|inner_size'), await call('plugin:app|version'),
            await call('echo')];)");
  EXPECT_EQ(protocol::to_json_text(r),
            R"([{"err":"plugin:window|inner_size is not allowed for the window other"},)"
            R"({"err":"plugin:app|version is not allowed for the window other"},)"
            R"({"ok":{"echo":{}}}])");
}

// The page of ui/ under the window's real policy: it boots and breaks no rule.
TEST_F(Window, ShowsTheEmbeddedPage) {
  if (!lookup_asset(page_assets(), "/index.html")) GTEST_SKIP() << "ui/ holds no page yet";
  open(page_assets());
  WebKitUserScript* watch = webkit_user_script_new(
      "window.__violations = [];"
      "document.addEventListener('securitypolicyviolation', function (e) {"
      "  window.__violations.push(e.violatedDirective + ' ' + e.blockedURI); });",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
      nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view()), watch);
  webkit_user_script_unref(watch);
  webkit_web_view_reload(view());  // again, now with the watch in place
  ASSERT_TRUE(spin_until([&] { return !webkit_web_view_is_loading(view()); }));
  spin_until([] { return false; }, 2);  // let the page boot
  protocol::Json r = evaluate_json(view(), R"(
    return { href: location.href, bridge: typeof window.__OSTREL__.core.invoke,
             violations: window.__violations || ['watch missing'] };)");
  EXPECT_EQ(*r.find("href")->string(), "ostrel://localhost/index.html");
  EXPECT_EQ(*r.find("bridge")->string(), "function");
  EXPECT_EQ(protocol::to_json_text(*r.find("violations")), "[]");
  save_screenshot(view(), "page");
}

}  // namespace
}  // namespace app
