// Drops a file on a window the way a file manager does, by the XDND protocol:
// the window must say it takes drops (XdndAware), is offered the file as a
// text/uri-list, says whether it accepts (XdndStatus), asks for the data after
// the drop and says when it is done with it (XdndFinished). Exits 0 when the
// window took the file; otherwise 1 with one line on stderr.
//
//   drop_file WINDOW_ID PATH [SECONDS]
//   drop_file --vanish WINDOW_ID PATH
// SECONDS (default 20) is how long to wait for each answer from the window.
// --vanish drags the file over the window and then goes away, as a file manager
// that quits mid-drag does: the window's answers find the source's window gone.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {
// What this source speaks; a window that speaks less is answered in its own version.
constexpr long XDND_VERSION = 5;

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "drop_file: %s\n", message.c_str());
  std::exit(1);
}

int x_error(Display* display, XErrorEvent* e) {
  char text[256];
  XGetErrorText(display, e->error_code, text, sizeof text);
  fail("X error from request " + std::to_string(e->request_code) + ": " + text);
}

// file:// and the absolute path, every byte but the unreserved ones and "/" as %XX.
std::string file_uri(const std::string& path) {
  std::error_code ec;
  const std::string absolute = std::filesystem::absolute(path, ec).string();
  if (ec) fail("cannot make " + path + " absolute: " + ec.message());
  std::string uri = "file://";
  for (const unsigned char c : absolute) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      uri += hex;
    }
  }
  return uri + "\r\n";
}

struct Atoms {
  Atom aware, enter, position, status, drop, finished, leave, selection, action_copy, uri_list;
};

Atoms intern_atoms(Display* d) {
  auto atom = [d](const char* name) { return XInternAtom(d, name, False); };
  return {atom("XdndAware"),     atom("XdndEnter"),     atom("XdndPosition"),   atom("XdndStatus"),
          atom("XdndDrop"),      atom("XdndFinished"),  atom("XdndLeave"),      atom("XdndSelection"),
          atom("XdndActionCopy"), atom("text/uri-list")};
}

// The version in the window's XdndAware property, 0 when it has none.
long aware_version(Display* d, Window w, Atom aware) {
  Atom type;
  int format;
  unsigned long count, left;
  unsigned char* data = nullptr;
  long version = 0;
  if (XGetWindowProperty(d, w, aware, 0, 1, False, XA_ATOM, &type, &format, &count, &left, &data) == Success &&
      type == XA_ATOM && format == 32 && count == 1)
    version = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  if (data) XFree(data);
  return version;
}

void send_message(Display* d, Window to, Atom type, long l0, long l1, long l2, long l3, long l4) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.display = d;
  e.xclient.window = to;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  e.xclient.data.l[0] = l0;
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  XSendEvent(d, to, False, NoEventMask, &e);
  XFlush(d);
}

// The next event, or false when none comes before the deadline.
bool next_event(Display* d, std::chrono::steady_clock::time_point deadline, XEvent& e) {
  for (;;) {
    if (XPending(d)) {
      XNextEvent(d, &e);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, static_cast<int>(left.count()));
  }
}

// A server timestamp, from the PropertyNotify of an empty append to our own window.
Time server_time(Display* d, Window w, std::chrono::steady_clock::time_point deadline) {
  XChangeProperty(d, w, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XFlush(d);
  XEvent e;
  while (next_event(d, deadline, e))
    if (e.type == PropertyNotify && e.xproperty.window == w) return e.xproperty.time;
  fail("no PropertyNotify for our own window");
}
}  // namespace

int main(int argc, char** argv) {
  const bool vanish = argc > 1 && std::string(argv[1]) == "--vanish";
  if (vanish) {
    argv++;
    argc--;
  }
  if (argc < 3 || argc > 4 || (vanish && argc > 3)) fail("usage: drop_file [--vanish] WINDOW_ID PATH [SECONDS]");
  char* end = nullptr;
  const Window target = std::strtoul(argv[1], &end, 0);
  if (!*argv[1] || *end || !target) fail(std::string("not a window id: ") + argv[1]);
  const std::string uri = file_uri(argv[2]);
  const double seconds = argc > 3 ? std::atof(argv[3]) : 20;
  if (!(seconds > 0)) fail(std::string("not a time in seconds: ") + argv[3]);
  const auto wait = std::chrono::milliseconds(static_cast<long>(seconds * 1000));

  Display* d = XOpenDisplay(nullptr);
  if (!d) fail("cannot open the display");
  XSetErrorHandler(x_error);
  const Atoms a = intern_atoms(d);
  const Window root = DefaultRootWindow(d);

  const long target_version = aware_version(d, target, a.aware);
  if (target_version == 0) fail("the window takes no drops (no XdndAware)");
  if (target_version < 3) fail("the window speaks XDND version " + std::to_string(target_version) + ", below 3");
  const long version = std::min(target_version, XDND_VERSION);

  // The drag comes from a window of our own, never shown; it owns the selection.
  const Window source = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(d, source, PropertyChangeMask);
  const Time time = server_time(d, source, std::chrono::steady_clock::now() + wait);
  XSetSelectionOwner(d, a.selection, source, time);
  if (XGetSelectionOwner(d, a.selection) != source) fail("cannot own XdndSelection");

  // The pointer is over the window's middle.
  XWindowAttributes attributes;
  XGetWindowAttributes(d, target, &attributes);
  int x, y;
  Window child;
  XTranslateCoordinates(d, target, root, attributes.width / 2, attributes.height / 2, &x, &y, &child);

  send_message(d, target, a.enter, static_cast<long>(source), version << 24, static_cast<long>(a.uri_list), None,
               None);
  send_message(d, target, a.position, static_cast<long>(source), 0, (long{x} << 16) | (y & 0xFFFF),
               static_cast<long>(time), static_cast<long>(a.action_copy));
  if (vanish) {
    XDestroyWindow(d, source);
    XCloseDisplay(d);
    return 0;
  }

  enum { await_status, await_finished } stage = await_status;
  bool served = false;
  auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    XEvent e;
    if (!next_event(d, deadline, e)) {
      if (stage == await_status) fail("no XdndStatus from the window");
      fail(served ? "no XdndFinished from the window" : "the window never asked for the dropped file's name");
    }
    if (e.type == SelectionRequest && e.xselectionrequest.selection == a.selection) {
      const XSelectionRequestEvent& r = e.xselectionrequest;
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.display = d;
      reply.xselection.requestor = r.requestor;
      reply.xselection.selection = r.selection;
      reply.xselection.target = r.target;
      reply.xselection.time = r.time;
      reply.xselection.property = None;
      if (r.target == a.uri_list && r.property != None) {
        XChangeProperty(d, r.requestor, r.property, a.uri_list, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(uri.data()), static_cast<int>(uri.size()));
        reply.xselection.property = r.property;
        served = true;
      }
      XSendEvent(d, r.requestor, False, NoEventMask, &reply);
      XFlush(d);
      continue;
    }
    if (e.type != ClientMessage || e.xclient.format != 32 || static_cast<Window>(e.xclient.data.l[0]) != target)
      continue;
    if (e.xclient.message_type == a.status && stage == await_status) {
      if (!(e.xclient.data.l[1] & 1)) {
        send_message(d, target, a.leave, static_cast<long>(source), 0, 0, 0, 0);
        fail("the window refused the file (XdndStatus without accept)");
      }
      send_message(d, target, a.drop, static_cast<long>(source), 0, static_cast<long>(time), 0, 0);
      stage = await_finished;
      deadline = std::chrono::steady_clock::now() + wait;
    } else if (e.xclient.message_type == a.finished && stage == await_finished) {
      if (!served) fail("the window finished the drop without asking for the file's name");
      if (version >= 5 && !(e.xclient.data.l[1] & 1)) fail("the window did not take the file (XdndFinished)");
      break;
    }
  }
  XDestroyWindow(d, source);
  XCloseDisplay(d);
  return 0;
}
