#pragma once

// The boundary between the host program and the app library. The host fills
// an OrventoHost and calls the library's one C entry point:
//
//     extern "C" int orvento_app_main(const OrventoHost *host);
//
// Both structs begin with their size and version; each side refuses a
// version it does not know and a size smaller than that version's struct.
// A later version only appends members, so the first ones keep their places.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
class QWidget;
#else
typedef struct QWidget QWidget;
#endif

#define ORVENTO_HOST_VERSION 1u
#define ORVENTO_APP_EXPORTS_VERSION 1u
#define ORVENTO_APP_ENTRY_NAME "orvento_app_main"

#ifdef __cplusplus
extern "C" {
#endif

// A service the host offers the app (a plug-in, the printer channel), found
// by name. The app casts `service` to what the name promises.
typedef struct OrventoHostService {
    const char *name; // UTF-8
    void *service;
} OrventoHostService;

// The messenger of the host's method channels (the printer channel among
// them), offered under ORVENTO_HOST_MESSENGER_SERVICE. `messenger` is an
// orvento::channel::BinaryMessenger from the channel library that both sides
// load; it belongs to the window's thread and lives until the event loop has
// returned. The app ignores an entry of a version it does not know, as it
// copes with a host that offers none.
#define ORVENTO_HOST_MESSENGER_SERVICE "kavrel.orvento/messenger"
#define ORVENTO_HOST_MESSENGER_VERSION 1u

typedef struct OrventoHostMessenger {
    uint32_t size;
    uint32_t version;
    void *messenger;
} OrventoHostMessenger;

// What the app hands back from its entry. The host calls `shutdown` once,
// when its window has closed; the app then ends the event loop itself (with
// exit code 0) once it has released what it holds. `eventException` receives
// an exception that escaped an event handler and that the host's application
// object caught: `exception` points to a std::exception_ptr, valid for the
// call.
typedef struct OrventoAppExports {
    uint32_t size;
    uint32_t version;
    void *context;
    void (*shutdown)(void *context);
    void (*eventException)(void *context, const void *exception);
} OrventoAppExports;

typedef struct OrventoHost {
    uint32_t size;
    uint32_t version;
    // The arguments after the program's own name, as given (any bytes).
    int argc;
    char **argv;
    // The absolute folder that holds the app's assets, UTF-8.
    const char *assetsFolder;
    // The top-level window the app fills. The host owns it and destroys it
    // after the event loop has returned.
    QWidget *window;
    // The host's services, serviceCount of them (services may be null when
    // there are none); they live as long as the window.
    const OrventoHostService *services;
    uint32_t serviceCount;
    // Filled in by the entry when it returns 0. Before the call the host sets
    // its size to the struct it holds (the app refuses one too small); the
    // app writes its version, which the host then checks.
    OrventoAppExports *app;
} OrventoHost;

typedef int (*OrventoAppMain)(const OrventoHost *host);

#ifdef __cplusplus
} // extern "C"
#endif
