#include "main/commands/gate_commands.h"

#include "main/panel/own_page.h"

namespace tilvo {
namespace {

void open_gate(fw::Invoke& call) {
  if (!is_own_page(call)) return call.responder.reject("gate: not the application's own page");
  if (auto shown = call.window.show(); !shown) return call.responder.reject(shown.error());
  call.responder.resolve(nullptr);
}

}  // namespace

void tilvo_app_ready(fw::Invoke& call) {
  if (!is_own_page(call)) return call.responder.reject("ready: not the application's own page");
  call.responder.resolve(nullptr);
}

void tilvo_gate_open(fw::Invoke& call) { open_gate(call); }
void tilvo_gate_show(fw::Invoke& call) { open_gate(call); }

}  // namespace tilvo
