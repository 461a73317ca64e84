// The render-side bridge, loaded into every web process of the browser
// plug-in. It gives each page the objects `app`, `callbackObj`, `isChrome`
// and the native function `jsFuncCallback`, and turns every call of the
// bridge functions into a message to the browser object in the host
// process: the function's name (for app.sendMessage the name it was given),
// its arguments as a list, and the frame the call came from. The host
// decides which frames may use the bridge. Nothing comes back into the page:
// the functions return undefined.
#include <webkit2/webkit-web-extension.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

WebKitWebExtension* g_extension = nullptr;

// The page-side objects. Only jsFuncCallback is a global native function;
// the member functions reach the native `send` through the closure.
constexpr const char* kBridgeSource = R"js(
var app = {};
var callbackObj = {};
var isChrome = true;
(function (send) {
  callbackObj.getStatus = function (devidno) { send('callbackObj_getStatus', devidno); };
  callbackObj.getVideo = function (devidno) { send('callbackObj_getVideo', devidno); };
  app.sendMessage = function () { send.apply(null, ['\u0001sendMessage'].concat(Array.prototype.slice.call(arguments))); };
})
)js";

constexpr const char* kSendMessageTag = "\001sendMessage";

struct FrameRef {
  guint64 pageId;
  WebKitFrame* frame;  // weak: null once the frame is gone
};

void FreeFrameRef(gpointer data) {
  auto* ref = static_cast<FrameRef*>(data);
  if (ref->frame) g_object_remove_weak_pointer(G_OBJECT(ref->frame), reinterpret_cast<gpointer*>(&ref->frame));
  delete ref;
}

GVariant* Unset() { return g_variant_new_tuple(nullptr, 0); }

GVariant* ListOf(JSCValue* array);

// One script value as a list item; null when it has no list form.
GVariant* ItemOf(JSCValue* value) {
  if (jsc_value_is_array(value)) return ListOf(value);
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    GVariant* item = g_variant_new_string(text ? text : "");
    g_free(text);
    return item;
  }
  if (jsc_value_is_boolean(value)) return g_variant_new_boolean(jsc_value_to_boolean(value));
  if (jsc_value_is_number(value)) {
    double d = jsc_value_to_double(value);
    if (std::isfinite(d) && d == std::floor(d) && d >= INT32_MIN && d <= INT32_MAX && !(d == 0 && std::signbit(d)))
      return g_variant_new_int32(int32_t(d));
    return g_variant_new_double(d);
  }
  return nullptr;
}

// An array as a list of its length; unset items stay in place as unset.
GVariant* ListOf(JSCValue* array) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("av"));
  JSCValue* lengthValue = jsc_value_object_get_property(array, "length");
  int32_t length = jsc_value_to_int32(lengthValue);
  g_object_unref(lengthValue);
  for (int32_t i = 0; i < length; ++i) {
    JSCValue* element = jsc_value_object_get_property_at_index(array, guint(i));
    GVariant* item = ItemOf(element);
    g_object_unref(element);
    g_variant_builder_add(&builder, "v", item ? item : Unset());
  }
  return g_variant_builder_end(&builder);
}

// Call arguments as a list that ends at its last item with a list form.
GVariant* ArgumentList(GPtrArray* args, guint first) {
  GVariant* items[256];
  guint count = 0, used = 0;
  for (guint i = first; i < args->len && count < G_N_ELEMENTS(items); ++i) {
    GVariant* item = ItemOf(static_cast<JSCValue*>(g_ptr_array_index(args, i)));
    items[count++] = item;
    if (item) used = count;
  }
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("av"));
  for (guint i = 0; i < count; ++i) {
    if (i < used) g_variant_builder_add(&builder, "v", items[i] ? items[i] : Unset());
    else if (items[i]) g_variant_unref(g_variant_ref_sink(items[i]));
  }
  return g_variant_builder_end(&builder);
}

void Send(FrameRef* ref, const char* name, GVariant* list) {
  WebKitWebPage* page = webkit_web_extension_get_page(g_extension, ref->pageId);
  if (!page || !ref->frame) {
    g_variant_unref(g_variant_ref_sink(list));
    return;
  }
  const char* uri = webkit_frame_get_uri(ref->frame);
  GVariant* params = g_variant_new("(sbs@av)", name, webkit_frame_is_main_frame(ref->frame), uri ? uri : "", list);
  WebKitUserMessage* message = webkit_user_message_new("lunoq.bridge", params);
  webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
}

// send(name, ...): the member functions' native side.
void OnSend(GPtrArray* args, gpointer data) {
  auto* ref = static_cast<FrameRef*>(data);
  if (args->len == 0) return;
  auto* first = static_cast<JSCValue*>(g_ptr_array_index(args, 0));
  char* name = jsc_value_to_string(first);
  if (!name) return;
  if (std::strcmp(name, kSendMessageTag) == 0) {
    // app.sendMessage(name, [arguments]): exactly a non-empty name and an array.
    if (args->len == 3) {
      auto* messageName = static_cast<JSCValue*>(g_ptr_array_index(args, 1));
      auto* list = static_cast<JSCValue*>(g_ptr_array_index(args, 2));
      if (jsc_value_is_string(messageName) && jsc_value_is_array(list)) {
        char* text = jsc_value_to_string(messageName);
        if (text && *text) Send(ref, text, ListOf(list));
        g_free(text);
      }
    }
  } else {
    Send(ref, name, ArgumentList(args, 1));
  }
  g_free(name);
}

void OnJsFuncCallback(GPtrArray* args, gpointer data) {
  Send(static_cast<FrameRef*>(data), "jsFuncCallback", ArgumentList(args, 0));
}

FrameRef* NewFrameRef(WebKitWebPage* page, WebKitFrame* frame) {
  auto* ref = new FrameRef{webkit_web_page_get_id(page), frame};
  g_object_add_weak_pointer(G_OBJECT(frame), reinterpret_cast<gpointer*>(&ref->frame));
  return ref;
}

void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* callback = jsc_value_new_function_variadic(context, "jsFuncCallback", G_CALLBACK(OnJsFuncCallback),
                                                       NewFrameRef(page, frame), FreeFrameRef, G_TYPE_NONE);
  jsc_context_set_value(context, "jsFuncCallback", callback);
  g_object_unref(callback);

  JSCValue* send = jsc_value_new_function_variadic(context, nullptr, G_CALLBACK(OnSend), NewFrameRef(page, frame),
                                                   FreeFrameRef, G_TYPE_NONE);
  JSCValue* setup = jsc_context_evaluate(context, kBridgeSource, -1);
  if (setup && jsc_value_is_function(setup)) {
    JSCValue* done = jsc_value_function_call(setup, JSC_TYPE_VALUE, send, G_TYPE_NONE);
    if (done) g_object_unref(done);
  }
  if (setup) g_object_unref(setup);
  g_object_unref(send);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_extension = extension;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(OnWindowObjectCleared),
                   nullptr);
}
