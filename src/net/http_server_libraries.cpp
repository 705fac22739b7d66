// The HTTP server's libraries (libmicrohttpd and the GnuTLS it brings), loaded when the first
// server starts rather than with the program: see core/lazy_library.h.

#include "core/lazy_library.h"

#include <gnutls/gnutls.h>
#include <microhttpd.h>

#include <cstdarg>

namespace {
// The sonames of the ABI these headers describe.
constexpr const char *kMicrohttpdLibrary = "libmicrohttpd.so.12";
// Only gnutls_record_send, declared last below, is looked up under this name; the other functions
// here come from libmicrohttpd.
constexpr const char *kGnutlsLibrary = "libgnutls.so.30";
// MHD_VERSION holds two hex digits per version part, so the range runs from 0.9.75 up to but not
// including 1.0.0: 0x00097700 (0.9.77) passes and 0x01000000 stops the build. This checks the
// headers at compile time, not the library found at run time, so the range and the soname above
// have to change together.
static_assert(MHD_VERSION >= 0x00097500 && MHD_VERSION < 0x01000000, "libmicrohttpd.so.12 expected");
// Only the major version is pinned, so the headers of every 3.x release pass.
static_assert(GNUTLS_VERSION_MAJOR == 3, "libgnutls.so.30 expected");
} // namespace

// Each entry gives the library, the function, its parameter list as the header declares it, and
// the same parameters by name for the call. The two lists must agree in order: header and content
// have the same type here, so swapping them in the last list would still compile and send the
// wrong field.
CORVANE_LAZY_FUNCTION(kMicrohttpdLibrary, MHD_add_response_header,
                      (struct MHD_Response * response, const char *header, const char *content),
                      (response, header, content))
CORVANE_LAZY_FUNCTION(kMicrohttpdLibrary, MHD_create_response_from_buffer,
                      (size_t size, void *buffer, enum MHD_ResponseMemoryMode mode), (size, buffer, mode))
CORVANE_LAZY_FUNCTION(kMicrohttpdLibrary, MHD_create_response_from_callback,
                      (uint64_t size, size_t block_size, MHD_ContentReaderCallback crc, void *crc_cls,
                       MHD_ContentReaderFreeCallback crfc),
                      (size, block_size, crc, crc_cls, crfc))
CORVANE_LAZY_FUNCTION(kMicrohttpdLibrary, MHD_destroy_response, (struct MHD_Response * response), (response))
CORVANE_LAZY_FUNCTION(kMicrohttpdLibrary, MHD_get_connection_values,
                      (struct MHD_Connection * connection, enum MHD_ValueKind kind, MHD_KeyValueIterator iterator,
                       void *iterator_cls),
                      (connection, kind, iterator, iterator_cls))
CORVANE_LAZY_FUNCTION(kMicrohttpdLibrary, MHD_get_connection_values_n,
                      (struct MHD_Connection * connection, enum MHD_ValueKind kind, MHD_KeyValueIteratorN iterator,
                       void *iterator_cls),
                      (connection, kind, iterator, iterator_cls))
CORVANE_LAZY_FUNCTION(kMicrohttpdLibrary, MHD_get_reason_phrase_for, (unsigned int code), (code))
CORVANE_LAZY_FUNCTION(kMicrohttpdLibrary, MHD_lookup_connection_value,
                      (struct MHD_Connection * connection, enum MHD_ValueKind kind, const char *key),
                      (connection, kind, key))
CORVANE_LAZY_FUNCTION(kMicrohttpdLibrary, MHD_queue_response,
                      (struct MHD_Connection * connection, unsigned int status_code, struct MHD_Response *response),
                      (connection, status_code, response))
CORVANE_LAZY_FUNCTION(kMicrohttpdLibrary, MHD_resume_connection, (struct MHD_Connection * connection), (connection))
CORVANE_LAZY_FUNCTION(kMicrohttpdLibrary, MHD_stop_daemon, (struct MHD_Daemon * daemon), (daemon))
CORVANE_LAZY_FUNCTION(kMicrohttpdLibrary, MHD_suspend_connection, (struct MHD_Connection * connection), (connection))
CORVANE_LAZY_FUNCTION(kMicrohttpdLibrary, MHD_start_daemon_va,
                      (unsigned int flags, uint16_t port, MHD_AcceptPolicyCallback apc, void *apc_cls,
                       MHD_AccessHandlerCallback dh, void *dh_cls, va_list ap),
                      (flags, port, apc, apc_cls, dh, dh_cls, ap))
// The information queries take no further arguments for the kinds the server asks for.
CORVANE_LAZY_FUNCTION(kMicrohttpdLibrary, MHD_get_connection_info,
                      (struct MHD_Connection * connection, enum MHD_ConnectionInfoType info_type, ...),
                      (connection, info_type))
CORVANE_LAZY_FUNCTION(kMicrohttpdLibrary, MHD_get_daemon_info,
                      (struct MHD_Daemon * daemon, enum MHD_DaemonInfoType info_type, ...), (daemon, info_type))
CORVANE_LAZY_FUNCTION(kGnutlsLibrary, gnutls_record_send, (gnutls_session_t session, const void *data, size_t data_size),
                      (session, data, data_size))

// The variable options go to the library's va_list form.
extern "C" struct MHD_Daemon *MHD_start_daemon(unsigned int flags, uint16_t port, MHD_AcceptPolicyCallback apc,
                                               void *apc_cls, MHD_AccessHandlerCallback dh, void *dh_cls, ...)
{
    // dh_cls is the last named parameter, so the list starts at the first option the caller wrote
    // after it. C offers no way to pass "..." on to another variadic function, hence the va_list.
    va_list options;
    va_start(options, dh_cls);
    // A null daemon, the library's sign that it could not start, goes back to the caller
    // unchanged. The result is held in a local because va_end has to run before this function
    // returns.
    struct MHD_Daemon *daemon = MHD_start_daemon_va(flags, port, apc, apc_cls, dh, dh_cls, options);
    va_end(options);
    return daemon;
}
