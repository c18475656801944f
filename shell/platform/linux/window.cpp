// GTK windows hosting WebKitGTK web views: the main window, the page windows and the bridge.
#include "shell/platform/linux/window.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <atomic>
#include <memory>

#include "shell/link.h"
#include "shell/nav.h"
#include "shell/platform/linux/handover.h"

namespace vasp {

namespace {

// The main window's state; touched on the main thread only.
struct mainWindow {
  GtkWindow* win = nullptr;
  WebKitWebView* view = nullptr;
  std::string address;
  // The last button press in the web view: a "drag" that follows it starts the move from there.
  guint32 pressTime = GDK_CURRENT_TIME;
  int pressX = 0, pressY = 0;
  bool pressed = false;
};

mainWindow* theMain = nullptr;
std::atomic<bool> mainUp{false};
WebKitUserContentManager* pageContent = nullptr;  // the page windows' content: no message handler
WebKitWebsitePolicies* policies = nullptr;

void attachCommon(WebKitWebView* view, GtkWindow* win, bool main = false);
WebKitWebView* onMainCreate(WebKitWebView*, WebKitNavigationAction* nav, gpointer);

WebKitWebView* makeView(WebKitUserContentManager* content, WebKitWebView* related) {
  GObject* o = related ? static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                                            "website-policies", policies, "related-view", related,
                                                            nullptr))
                       : static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                                            "website-policies", policies, nullptr));
  return WEBKIT_WEB_VIEW(o);
}

// pageWindow makes a shown page window around a fresh web view (related to another view when a page
// asked for the window, so that it stays the page's window object).
WebKitWebView* pageWindow(WebKitWebView* related) {
  GtkWindow* win = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(win, "vasp");
  gtk_window_set_icon_name(win, "vasp");
  gtk_window_set_default_size(win, 1024, 768);
  WebKitWebView* view = makeView(pageContent, related);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  attachCommon(view, win);
  gtk_widget_show_all(GTK_WIDGET(win));
  return view;
}

void openPage(const std::string& url) {
  if (!theMain) return;
  WebKitWebView* view = pageWindow(nullptr);
  webkit_web_view_load_uri(view, url.c_str());
}

// Common handlers, attached once to every web view.

void onTitle(WebKitWebView* view, GParamSpec*, gpointer win) {
  const char* title = webkit_web_view_get_title(view);
  gtk_window_set_title(GTK_WINDOW(win), title ? title : "");
}

WebKitWebView* onCreate(WebKitWebView* view, WebKitNavigationAction*, gpointer) { return pageWindow(view); }

void onClose(WebKitWebView*, gpointer win) { gtk_widget_destroy(GTK_WIDGET(win)); }

void onCrash(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) { webkit_web_view_reload(view); }

void attachCommon(WebKitWebView* view, GtkWindow* win, bool main) {
  g_signal_connect(view, "notify::title", G_CALLBACK(onTitle), win);
  g_signal_connect(view, "create", main ? G_CALLBACK(onMainCreate) : G_CALLBACK(onCreate), nullptr);
  g_signal_connect(view, "close", G_CALLBACK(onClose), win);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(onCrash), nullptr);
}

// The main view's own handlers.

// The main view stays on the sidecar's address. WebKit asks for a policy on the navigations of every
// frame alike, and frames of the page may show other sites, so navigations are sorted by scheme only:
// schemes that are not web content (mailto:, file:, custom ones) go nowhere, silently, in any frame.
// Whether the main frame is leaving is known when its response comes, before anything of it is shown:
// then the load is dropped, the page stays as it was, and a web page opens in a page window instead.
gboolean onDecide(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* nav = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
    std::string_view u = webkit_uri_request_get_uri(webkit_navigation_action_get_request(nav));
    for (std::string_view web : {"http:", "https:", "about:", "data:", "blob:"})
      if (u.starts_with(web)) return FALSE;
    webkit_policy_decision_ignore(d);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* r = WEBKIT_RESPONSE_POLICY_DECISION(d);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(r)) return FALSE;
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(r));
    std::string u = uri ? uri : "";
    if (staysInMain(theMain->address, u)) return FALSE;
    webkit_policy_decision_ignore(d);
    if (opensAsPage(u)) openPage(u);
    return TRUE;
  }
  return FALSE;
}

// onMainCreate opens a window the main page asks for as a page window of its own, not as a view related
// to the main one: a related view shares the main view's page group, bridge included. The page's
// window.open then answers null.
WebKitWebView* onMainCreate(WebKitWebView*, WebKitNavigationAction* nav, gpointer) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(nav));
  std::string u = uri ? uri : "";
  if (opensAsPage(u)) openPage(u);
  return nullptr;
}

gboolean onPress(GtkWidget*, GdkEventButton* e, gpointer) {
  if (e->type == GDK_BUTTON_PRESS && e->button == 1) {
    theMain->pressTime = e->time;
    theMain->pressX = int(e->x_root);
    theMain->pressY = int(e->y_root);
    theMain->pressed = true;
  }
  return FALSE;
}

gboolean onRelease(GtkWidget*, GdkEventButton* e, gpointer) {
  if (e->button == 1) theMain->pressed = false;
  return FALSE;
}

// drag hands the window to the window manager to move with the pointer, from where the button went
// down; zoom maximises it or gives it back its size.
void drag() {
  int x = theMain->pressX, y = theMain->pressY;
  guint32 time = theMain->pressTime;
  if (!theMain->pressed) {
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    gdk_device_get_position(pointer, nullptr, &x, &y);
    time = GDK_CURRENT_TIME;
  }
  gtk_window_begin_move_drag(theMain->win, 1, x, y, time);
}

void zoom() {
  if (gtk_window_is_maximized(theMain->win)) gtk_window_unmaximize(theMain->win);
  else gtk_window_maximize(theMain->win);
}

void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer) {
  JSCValue* v = webkit_javascript_result_get_js_value(r);
  if (!jsc_value_is_string(v)) return;
  char* s = jsc_value_to_string(v);
  std::string said = s ? s : "";
  g_free(s);
  if (said == "drag") drag();
  else if (said == "zoom") zoom();
}

// front raises and focuses the window. A window manager that guards focus by time is given the X
// server's current time, as if the person had just clicked the window.
void front(GtkWindow* win) {
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(win));
  if (w && GDK_IS_X11_WINDOW(w)) gtk_window_present_with_time(win, gdk_x11_get_server_time(w));
  else gtk_window_present(win);
}

// onLink takes a link handed over by a second start: the page follows it without reloading, and the
// window comes to the front.
gboolean onLink(gint fd, GIOCondition, gpointer) {
  auto call = acceptLink(fd);
  if (!call) return G_SOURCE_CONTINUE;
  if (theMain && theMain->view) {
    std::string script = handOverScript(call->path);
    webkit_web_view_evaluate_javascript(theMain->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
    front(theMain->win);
  }
  answerLink(*call);
  return G_SOURCE_CONTINUE;
}

gboolean onPosted(gpointer data) {
  std::unique_ptr<std::string> url(static_cast<std::string*>(data));
  openPage(*url);
  return G_SOURCE_REMOVE;
}

void onDestroy(GtkWidget*, gpointer) {
  mainUp = false;
  gtk_main_quit();
}

}  // namespace

void postPage(const std::string& url) {
  if (!mainUp) return;
  g_idle_add(onPosted, new std::string(url));
}

std::expected<void, std::string> showWindows(const std::string& address, const std::string& path,
                                             const std::string& socket) {
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the display");
  policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  pageContent = webkit_user_content_manager_new();

  static mainWindow m;
  m.address = address;
  m.win = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  if (!m.win) return std::unexpected("cannot make the main window");
  gtk_window_set_title(m.win, "vasp");
  gtk_window_set_icon_name(m.win, "vasp");
  // No frame: the page draws its own title bar and moves the window with "drag" and "zoom".
  gtk_window_set_decorated(m.win, FALSE);
  gtk_window_set_default_size(m.win, 1280, 800);
  g_signal_connect(m.win, "destroy", G_CALLBACK(onDestroy), nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::shell", G_CALLBACK(onMessage), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "shell");
  m.view = makeView(content, nullptr);
  if (!m.view) return std::unexpected("cannot make the web view");
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(m.view), TRUE);
  gtk_container_add(GTK_CONTAINER(m.win), GTK_WIDGET(m.view));
  attachCommon(m.view, m.win, true);
  g_signal_connect(m.view, "decide-policy", G_CALLBACK(onDecide), nullptr);
  g_signal_connect(m.view, "button-press-event", G_CALLBACK(onPress), nullptr);
  g_signal_connect(m.view, "button-release-event", G_CALLBACK(onRelease), nullptr);
  theMain = &m;

  webkit_web_view_load_uri(m.view, (address + path).c_str());
  gtk_window_maximize(m.win);
  gtk_widget_show_all(GTK_WIDGET(m.win));
  gtk_widget_grab_focus(GTK_WIDGET(m.view));

  // Links are taken only once there is a window to show them in.
  int door = socket.empty() ? -1 : listenLinks(socket);
  if (door >= 0) g_unix_fd_add(door, G_IO_IN, onLink, nullptr);
  mainUp = true;

  gtk_main();
  mainUp = false;
  theMain = nullptr;
  if (door >= 0) {
    ::close(door);
    ::unlink(socket.c_str());
  }
  return {};
}

}  // namespace vasp
