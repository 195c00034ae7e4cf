// A stand-in for the desktop's notification service and session manager on
// a test's private session bus: each notification shown and each
// inhibition asked for or ended is written as one line on standard output.
// With --hold NAME it also holds that name, as another program might.
#include <gio/gio.h>

#include <cstdio>
#include <string_view>
#include <vector>

namespace {

// Registers one handler for two D-Bus interfaces, requests their well-known names on the session
// bus, then serves calls from a GLib main loop. This XML declares what may be called: GDBus
// rejects unknown methods and wrongly typed arguments itself, so the handler can fetch arguments
// by fixed index. Notify, Inhibit and Uninhibit print a line before replying, so a caller that has
// its reply knows the line is out.
constexpr const char* kInterfaces = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg direction="in" type="s"/><arg direction="in" type="u"/><arg direction="in" type="s"/>
      <arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="in" type="as"/>
      <arg direction="in" type="a{sv}"/><arg direction="in" type="i"/>
      <arg direction="out" type="u"/>
    </method>
    <method name="CloseNotification"><arg direction="in" type="u"/></method>
    <method name="GetCapabilities"><arg direction="out" type="as"/></method>
    <method name="GetServerInformation">
      <arg direction="out" type="s"/><arg direction="out" type="s"/>
      <arg direction="out" type="s"/><arg direction="out" type="s"/>
    </method>
  </interface>
  <interface name="org.gnome.SessionManager">
    <method name="RegisterClient">
      <arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="out" type="o"/>
    </method>
    <method name="Inhibit">
      <arg direction="in" type="s"/><arg direction="in" type="u"/><arg direction="in" type="s"/>
      <arg direction="in" type="u"/><arg direction="out" type="u"/>
    </method>
    <method name="Uninhibit"><arg direction="in" type="u"/></method>
    <method name="IsInhibited"><arg direction="in" type="u"/><arg direction="out" type="b"/></method>
  </interface>
</node>)";

// Shared by notification ids and inhibit cookies, so a Notify answered with 1 followed by an
// Inhibit gives 2. It starts at 1 because the notification specification rules out 0 as an id.
// Calls are dispatched on the main loop's thread, so it needs no lock.
guint next = 1;

void say(const char* format, const char* a = "", const char* b = "") {
  std::printf(format, a, b);
  // Output to a pipe or file is block-buffered, and the main loop never returns to flush it;
  // without this, a reader would wait for lines stuck here.
  std::fflush(stdout);
}

// Branches on the method name alone, which works while the two interfaces share no method name.
// Each path must answer the invocation exactly once, or the caller waits until its timeout.
void call(GDBusConnection*, const char*, const char*, const char*, const char* method,
          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  const std::string_view name = method;
  if (name == "Notify") {
    const char* summary = nullptr;
    const char* body = nullptr;
    // Indexes count from 0 over the declared arguments. "&s" borrows the text from the parameters,
    // so nothing is freed here.
    g_variant_get_child(parameters, 3, "&s", &summary);
    g_variant_get_child(parameters, 4, "&s", &body);
    say("notify %s\t%s\n", summary, body);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", next++));
  } else if (name == "GetCapabilities") {
    const char* none[] = {"body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", none));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(ssss)", "fake", "test", "1", "1.2"));
  } else if (name == "RegisterClient") {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(o)", "/org/gnome/SessionManager/Client1"));
  } else if (name == "Inhibit") {
    guint flags = 0;
    const char* reason = nullptr;
    g_variant_get_child(parameters, 2, "&s", &reason);
    g_variant_get_child(parameters, 3, "u", &flags);
    // The printing helper takes only strings, so the number becomes text first: flags 12 gives
    // "inhibit 12", a tab and the reason.
    g_autofree char* shown = g_strdup_printf("%u", flags);
    say("inhibit %s\t%s\n", shown, reason);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", next++));
  } else if (name == "Uninhibit") {
    say("uninhibit\n");
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (name == "IsInhibited") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else {
    // Of the declared methods only CloseNotification gets here; it prints nothing and gets an
    // empty reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

const GDBusInterfaceVTable kVTable = {call, nullptr, nullptr, {}};

}  // namespace

int main(int argc, char** argv) {
  g_autoptr(GError) error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterfaces, nullptr);
  // Objects are registered before the names are requested, so a client that sees a name appear
  // finds its object already there.
  g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications",
                                    g_dbus_node_info_lookup_interface(info, "org.freedesktop.Notifications"),
                                    &kVTable, nullptr, nullptr, nullptr);
  g_dbus_connection_register_object(bus, "/org/gnome/SessionManager",
                                    g_dbus_node_info_lookup_interface(info, "org.gnome.SessionManager"),
                                    &kVTable, nullptr, nullptr, nullptr);
  std::vector<const char*> names = {"org.freedesktop.Notifications", "org.gnome.SessionManager"};
  if (argc == 3 && std::string_view(argv[1]) == "--hold") names.push_back(argv[2]);
  for (const char* name : names) {
    g_autoptr(GVariant) answer = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name, 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  }
  // Printed once every name request has returned; calls arriving before the loop starts wait in
  // its queue.
  say("ready\n");
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // Nothing quits this loop; the process ends by a signal or when the bus connection closes, as
  // GLib's shared bus connections exit the process by default.
  g_main_loop_run(loop);
  return 0;
}
