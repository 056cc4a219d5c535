#include "main/commands/speech/speech_commands.h"

#include "main/commands/speech/speech_engine.h"

namespace tilvo {
namespace {

// Filled by the first tts_available of the process; page commands run on the main thread only.
speech::BackendCache tts_backend_cache;

}  // namespace

void tts_available(fw::Invoke& call) {
  call.responder.resolve(speech::cached_available(tts_backend_cache));
}

void tts_speak(fw::Invoke& call) {
  auto args = call.args();
  auto text = args.required_string("text");
  if (!text) return call.responder.reject(text.error());
  auto lang = args.optional_string("lang");
  if (!lang) return call.responder.reject(lang.error());
  auto rate = args.optional_f32("rate");
  if (!rate) return call.responder.reject(rate.error());

  auto spoken = speech::speak({std::move(*text), std::move(*lang), *rate});
  if (!spoken) return call.responder.reject(spoken.error());
  call.responder.resolve(nullptr);
}

void tts_stop(fw::Invoke& call) {
  speech::stop();
  call.responder.resolve(nullptr);
}

}  // namespace tilvo
