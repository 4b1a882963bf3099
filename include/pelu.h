/*
 * pelu.h - the public interface of libpelu.so.1, a driver library for
 * thermal label printers on USB or TCP.
 *
 * Everything here is plain C with unmangled names: functions return int
 * results (1 / -1 for the byte layer and the command builders, 1 / 0 for the
 * socket operations), and module state lives in the globals below. The
 * globals hold one printer connection at a time; printer records (below)
 * keep others aside. Call the library from one thread at a time. After a
 * failure, pelu_last_error and pelu_error_message say why.
 *
 * Units: positions and sizes are the printer's dots, the label length of
 * setup is in millimetres. Text bytes are sent as they are; see the
 * text-out calls for how host-rendered text is encoded.
 */
#ifndef PELU_H
#define PELU_H

#include <netinet/in.h> /* struct sockaddr_in */
#include <stddef.h>     /* size_t, wchar_t */

#include "pelu_tt.h" /* the TrueType engine records of the text-out calls */

#if defined(__GNUC__)
#define PELU_API __attribute__((visibility("default")))
#else
#define PELU_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* libusb-1.0 records, used by address only. */
struct libusb_context;
struct libusb_device;
struct libusb_device_handle;
struct libusb_transfer;

/* ------------------------------------------------------------------------
 * Why the last call failed. A failing or refusing call records a code and a
 * sentence a person can act on; a successful call leaves the record as it
 * was (as errno does). The record is per thread and nothing is printed.
 * ---------------------------------------------------------------------- */
#define PELU_ERR_NONE 0
/* 1xx: refused input, nothing was sent. */
#define PELU_ERR_LINE_BREAK 101
#define PELU_ERR_LINE_TOO_LONG 102
#define PELU_ERR_NUMBER_TOO_LONG 103
#define PELU_ERR_BAD_ARGUMENT 104
/* 2xx: transport. */
#define PELU_ERR_NOT_CONNECTED 201
#define PELU_ERR_CLOSED 202
#define PELU_ERR_SEND 203
#define PELU_ERR_RECEIVE 204
#define PELU_ERR_CONNECT 205
#define PELU_ERR_USB_NOT_FOUND 206
#define PELU_ERR_USB 207
#define PELU_ERR_TIMEOUT 208
/* 3xx: fonts and text. */
#define PELU_ERR_FONT_OPEN 301
#define PELU_ERR_FONT_FORMAT 302
#define PELU_ERR_GLYPH_TOO_LARGE 303
#define PELU_ERR_ENGINE 304
/* 4xx: resources. */
#define PELU_ERR_NO_MEMORY 401
#define PELU_ERR_SYSTEM 402
/* The kind of a code: 1 input, 2 transport, 3 font, 4 resource. */
#define PELU_ERR_KIND(code) ((code) / 100)

/* PELU_ERR_NONE or the code of the last failure in this thread. */
PELU_API int pelu_last_error(void);
/* The last failure's sentence; "" when none. Valid until the next failure
   in this thread. */
PELU_API const char *pelu_error_message(void);
/* Forgets the last failure. */
PELU_API void pelu_clear_error(void);

/* ------------------------------------------------------------------------
 * Byte transport: every byte to and from the printer goes through these,
 * to the transport nowConn selects. The command builders below send with
 * them. Failures: PELU_ERR_NOT_CONNECTED (no transport or no open socket or
 * device), PELU_ERR_SEND, PELU_ERR_CLOSED (TCP peer gone), PELU_ERR_RECEIVE,
 * PELU_ERR_TIMEOUT (a USB printer that takes nothing, or a stall beyond
 * pelu_set_timeout).
 * ---------------------------------------------------------------------- */
/* Values of nowConn. */
#define PELU_CONN_USB 0
#define PELU_CONN_TCP 1
#define PELU_CONN_FD 2     /* a file descriptor, see pelu_set_descriptor */
#define PELU_CONN_WRITER 3 /* the application's functions, pelu_set_writer */

/* The transport selector: PELU_CONN_USB (0, at load), PELU_CONN_TCP,
   PELU_CONN_FD or PELU_CONN_WRITER. Open sets it to 1, Close (and so Open,
   Listen, SetSocket, De_WgSocket) back to 0; openUSB and closeUSB leave it
   alone. The application may write it, e.g. to 1 after SetSocket, to 2
   after pelu_set_descriptor or OpenDriver, or to 3 after pelu_set_writer. */
PELU_API extern int nowConn;
/* Non-zero: the socket calls and sendbuf print their diagnostic lines on
   standard output. 0 at load. */
PELU_API extern int PeluDebug;

/* Sends `length` bytes (any values, NUL included). Over USB: the count
   written (1 to length), -1 when not one byte went out (an empty block
   included); over TCP, a descriptor and a writer: 1, or -1. */
PELU_API int sendbuf(const char *bytes, size_t length);
/* Sends the NUL-terminated `text`, then CR LF. 1, or -1. */
PELU_API int sendcommand(const char *text);
/* Sends one byte. 1, or -1. */
PELU_API int dprint(char byte);
/* Sends each byte of the NUL-terminated `text` on its own. 1, or -1 at the
   first byte that failed. */
PELU_API int prnstr(const char *text);
/* Reads the printer's reply into `buffer` (no terminator is added). Over
   USB: the count stored, 0 for nothing, -1 when the first read failed.
   Over TCP: the length of the text at the start of the buffer, after Read
   saw three quiet seconds (or the printer's end). Over a descriptor or a
   writer: see below. */
PELU_API int RcvBuf(char *buffer, size_t size);

/* ------------------------------------------------------------------------
 * Descriptor route (nowConn == PELU_CONN_FD).
 *
 * sendbuf writes the whole block to the descriptor: partial writes are
 * resumed, a non-blocking descriptor is waited on with poll, EINTR is
 * retried; 1 when all went out, -1 otherwise. A pipe without a reader gives
 * -1 and never SIGPIPE. RcvBuf waits up to PELU_FD_FIRST_BYTE_MS for the
 * first byte, then reads until nothing more has come for PELU_FD_QUIET_MS,
 * the buffer is full or the end of file is met; it returns the count stored
 * (0 for nothing) or -1 when a read failed before anything was stored.
 * Failures: PELU_ERR_NOT_CONNECTED (no descriptor), PELU_ERR_CLOSED (the
 * reader has gone), PELU_ERR_SEND and PELU_ERR_RECEIVE (the system's reason
 * named).
 * ---------------------------------------------------------------------- */
#define PELU_FD_FIRST_BYTE_MS 3000
#define PELU_FD_QUIET_MS 100

/* Hands over a descriptor the application holds (standard output, a pipe, a
   file, a terminal, a device node), like SetSocket: nowConn is not changed
   and the library never closes it. -1 forgets it. With none handed over the
   route uses fd_halvo while OpenDriver's device file is open. */
PELU_API void pelu_set_descriptor(int descriptor);

/* ------------------------------------------------------------------------
 * Writer route (nowConn == PELU_CONN_WRITER).
 *
 * The bytes of each send go to a function of the application, for hosts
 * that own the printer's device themselves (a printing system's device
 * layer, a test's buffer). The functions run on the calling thread, within
 * the call that sends or reads, and must not call back into the library.
 *
 * sendbuf calls write_fn until it has taken the whole block: a function
 * that took part of it is called again with the rest; one that took
 * nothing (0) is called again after 10 ms, up to 100 times in a row, or
 * with a time-out set (pelu_set_timeout) until that long has passed since
 * it last took a byte. 1 when all went out, else -1: PELU_ERR_SEND when
 * write_fn returned -1 (or more than it was offered) or kept taking
 * nothing, PELU_ERR_TIMEOUT, PELU_ERR_NOT_CONNECTED without a writer. A
 * block of 0 bytes calls nothing and returns 1. RcvBuf calls read_fn once
 * for the whole buffer and returns its count (0 for nothing), or -1:
 * PELU_ERR_RECEIVE when read_fn returned -1, PELU_ERR_NOT_CONNECTED when
 * there is no read_fn.
 * ---------------------------------------------------------------------- */
/* Takes up to `count` bytes: the count taken (0 to count), or -1 when the
   printer cannot be written. */
typedef long (*pelu_write_fn)(void *context, const void *bytes, size_t count);
/* Stores up to `size` bytes of the printer's reply: the count stored (0:
   nothing came), or -1 when the printer cannot be read. */
typedef long (*pelu_read_fn)(void *context, void *buffer, size_t size);

/* Sets the writer of the current printer record, like pelu_set_descriptor:
   nowConn is not changed. `context` is handed to both functions as it is;
   read_fn may be NULL (replies then fail as not connected). A NULL
   write_fn forgets the writer. 1, or -1 (PELU_ERR_BAD_ARGUMENT) for a
   read_fn without a write_fn, which changes nothing. */
PELU_API int pelu_set_writer(pelu_write_fn write_fn, pelu_read_fn read_fn,
                             void *context);

/* ------------------------------------------------------------------------
 * Send time-out (none unless chosen).
 *
 * A printer that stops reading (paused, out of labels) makes a send wait.
 * With a time-out set, every single wait for the printer to take more bytes
 * is bounded by it: a TCP send, a write on the descriptor route (where the
 * descriptor can be waited on; a regular file never waits), a USB bulk OUT
 * transfer, a writer that takes nothing, and the connect of Open. A send that
 * stalls for that long fails with -1 and PELU_ERR_TIMEOUT ("the printer took no
 * data for 2000 ms"); the bytes that went out before stay sent. Each printer
 * record keeps its own time-out; a new record has none.
 * ---------------------------------------------------------------------- */
/* Sets the time-out of the current printer record in milliseconds; 0 (at
   load) waits as long as the printer takes nothing. 1, or -1
   (PELU_ERR_BAD_ARGUMENT) for a negative time. */
PELU_API int pelu_set_timeout(int milliseconds);

/* ------------------------------------------------------------------------
 * Gathered sends (off unless chosen).
 *
 * While on, what one call sends (a graphic's header and rows, a line's
 * bytes, the three lines of setup) is gathered into as few sends or USB
 * transfers as fit a buffer of PELU_GATHER_BYTES, instead of one per piece:
 * the same bytes in the same order and the same results. A send that fails
 * makes the call return -1, and nothing after it is sent. Every call has
 * sent all it gathered before it returns. Each printer record keeps its own
 * setting. When no call has chosen, the environment variable PELU_GATHER=1
 * turns it on at the first send.
 * ---------------------------------------------------------------------- */
#define PELU_GATHER_BYTES 16384

/* Turns gathered sends on (non-zero) or off; returns the previous setting,
   0 or 1. */
PELU_API int pelu_set_gather(int on);

/* ------------------------------------------------------------------------
 * Several printers in one process.
 *
 * A printer record holds what the transport globals hold for one
 * connection: nowConn, m_Socket, dev_handle, ctx, EP_in, EP_out, the
 * descriptor handed to pelu_set_descriptor, fd_halvo and flags, the writer
 * of pelu_set_writer, the gathered-send setting and the send time-out. Exactly
 * one record is current, and its values are the globals; selecting another
 * saves the globals into the current record and loads the other's, so every
 * call above and below works on the current printer. Calls stay one at a time
 * per process, whichever record they use: select, then call, from one thread at
 * a time.
 * ---------------------------------------------------------------------- */
typedef struct pelu_printer pelu_printer;

/* A new record with no connection (as the globals are at load); NULL when
   out of memory. */
PELU_API pelu_printer *pelu_printer_new(void);
/* Makes `printer` current; NULL selects the process's own first record, the
   one current at load. 1, or -1 for a pointer that is not a live record. */
PELU_API int pelu_printer_select(pelu_printer *printer);
/* Frees a record whose connection is closed (what it still holds open is
   not closed). If it was current, the process's own record becomes current.
   NULL and the process's own record are ignored. */
PELU_API void pelu_printer_free(pelu_printer *printer);

/* ------------------------------------------------------------------------
 * USB transport (libusb-1.0): bulk transfers on interface 0 of the printer.
 * Call openUSB before printing over USB and closeUSB at the end. Failures:
 * PELU_ERR_USB_NOT_FOUND, PELU_ERR_USB (libusb's reason named),
 * PELU_ERR_SEND, PELU_ERR_RECEIVE, PELU_ERR_NOT_CONNECTED (not open),
 * PELU_ERR_NO_MEMORY. libusb's own messages go to standard error.
 * ---------------------------------------------------------------------- */
/* The printer's handle after openUSB; null when the open by id failed and
   after closeUSB. */
PELU_API extern struct libusb_device_handle *dev_handle;
/* The library's own libusb context (never libusb's default one); null once
   it has been ended. */
PELU_API extern struct libusb_context *ctx;
PELU_API extern int EP_in;  /* IN endpoint address, 0x81 at load */
PELU_API extern int EP_out; /* OUT endpoint address, 0x02 at load */

/* Chooses the printer openUSB looks for, instead of the environment
   variable PELU_USB_DEVICE=VVVV:PPPP (hex) or, without either, the build's
   vendor id and product 0x0001. 1, or -1 (PELU_ERR_BAD_ARGUMENT) when an
   id lies outside 0..0xffff. */
PELU_API int pelu_set_usb_device(int vendor_id, int product_id);
/* One USB printer present, as pelu_usb_list finds it. Fields may be added
   at the end in later versions: the caller tells the size it knows in
   `size`, and the library writes no more than that. */
#define PELU_USB_TEXT_CAPACITY 128
typedef struct pelu_usb_device {
  size_t size;   /* set by the caller: sizeof(pelu_usb_device) */
  int vendor_id; /* idVendor, idProduct: usb://VVVV:PPPP opens it */
  int product_id;
  int bus; /* bus number and device address, as lsusb shows them */
  int address;
  /* 1: an interface of its first configuration is of the printer class
     (7); 0: it is listed for its ids, those openUSB looks for. */
  int printer_class;
  /* The device's strings in ASCII ('?' for other characters); "" when it
     has none or it cannot be opened (its device file's access rights). */
  char manufacturer[PELU_USB_TEXT_CAPACITY];
  char product[PELU_USB_TEXT_CAPACITY];
  char serial[PELU_USB_TEXT_CAPACITY];
} pelu_usb_device;

/* Lists the USB printers present: the devices with a printer-class
   interface, and the one with the ids openUSB looks for (whatever its
   class), in bus and address order. Fills devices[0] to devices[capacity
   - 1], laid out `devices[0].size` bytes apart, and returns how many
   printers there are, which may exceed capacity (call again with more
   room); devices may be NULL for capacity 0. -1 on failure:
   PELU_ERR_BAD_ARGUMENT (a negative capacity, NULL devices, a size too
   small for the fields up to `serial`), PELU_ERR_USB (libusb cannot start
   or list). Uses a libusb context of its own, ended before it returns:
   an open printer is left as it is. */
PELU_API int pelu_usb_list(pelu_usb_device *devices, int capacity);
/* Opens the printer, takes its vendor's endpoints into EP_in and EP_out,
   detaches a kernel driver and claims interface 0. 1, or -1; after a
   refused claim the device stays open until closeUSB. */
PELU_API int openUSB(void);
/* Releases interface 0, closes the printer and ends the context, and sets
   dev_handle and ctx to null, so a later transfer fails as not connected.
   Does nothing when nothing is open (before openUSB, after a failed open, a
   second time). */
PELU_API void closeUSB(void);
/* One bulk OUT transfer to EP_out, bounded by pelu_set_timeout when set:
   the count taken, or -1. */
PELU_API int writeUSB(const unsigned char *data, size_t length);
/* One bulk IN transfer from EP_in, waiting up to 1 s: the count stored
   (0 when nothing came), or -1. */
PELU_API int readUSB(unsigned char *buffer, int size);
/* Endpoint discovery on one device; openUSB calls it for every device. */
PELU_API void printdev(struct libusb_device *device);
/* The read transfer's completion callback: prints a failed status. */
PELU_API void callbackUSBTransferComplete(struct libusb_transfer *transfer);

/* ------------------------------------------------------------------------
 * TCP socket: the library's one IPv4 stream socket, as a client of the
 * printer (Open) or as a server that accepts one connection (Listen,
 * Accept, SetSocket). Results are 1 (success, yes) or 0. Failures:
 * PELU_ERR_CONNECT (lookup, refused connect, bind, listen, accept),
 * PELU_ERR_NOT_CONNECTED, PELU_ERR_SEND, PELU_ERR_CLOSED,
 * PELU_ERR_RECEIVE, PELU_ERR_TIMEOUT, PELU_ERR_SYSTEM.
 *   Client: WgSocket, Open, sends and RcvBuf, Close, De_WgSocket.
 *   Server: WgSocket, Listen, Accept, SetSocket(descriptor), nowConn = 1,
 *   then sends and RcvBuf (or Read and Write).
 * ---------------------------------------------------------------------- */
PELU_API extern int m_Socket; /* the socket's descriptor; -1: none */

/* Forgets the socket without closing it: m_Socket = -1. */
PELU_API void WgSocket(void);
/* Closes the socket (Close). */
PELU_API void De_WgSocket(void);
/* 1 when a socket is held. */
PELU_API int IsOpened(void);
/* Closes any socket, then connects to `host` (name or dotted address; null,
   "", "localhost" stand for 127.0.0.1) at the low 16 bits of `port`, and
   sets nowConn to 1. */
PELU_API int Open(const char *host, int port);
/* Shuts the socket down for writing, then lets a TCP printer finish: what
   it still sends (replies to status queries) is read and thrown away until
   it closes, it has been quiet and taken nothing for 2 s, or 10 s have
   passed, so no unread reply makes the kernel reset the connection and
   drop the end of the job. Then closes it and sets nowConn to 0. Open,
   Listen, SetSocket and De_WgSocket close the same way. */
PELU_API void Close(void);
/* Closes any socket and listens on `port` on every local address. */
PELU_API int Listen(int port);
/* Waits for a connection; stores its descriptor (-1 when accept failed) in
   `descriptor`. 0 only without a listening socket. */
PELU_API int Accept(long *descriptor);
/* Closes any socket and takes `descriptor` as the library's own (Close
   will close it). Leaves nowConn alone. */
PELU_API void SetSocket(int descriptor);
/* 1 when input is ready within `seconds`; 0 on time-out. */
PELU_API int WaitInputData(int seconds);
/* Receives into `buffer` (up to `size` bytes, no terminator) until three
   quiet seconds in a row or the peer's end. The last argument is ignored. */
PELU_API int Read(char *buffer, size_t size, long ignored);
/* Sends all `length` bytes; a length of 0 or less sends nothing. A peer
   that has gone makes it fail, never raises SIGPIPE. */
PELU_API int Write(const char *bytes, long length);
/* Switches Nagle's algorithm off (TCP_NODELAY). */
PELU_API int SetNoDelay(void);

/* ------------------------------------------------------------------------
 * Side ports for the application's own use: a datagram endpoint and a
 * device file. The library opens and closes them; the bytes on them are
 * the application's. Failures: PELU_ERR_SYSTEM, PELU_ERR_RECEIVE,
 * PELU_ERR_NOT_CONNECTED.
 * ---------------------------------------------------------------------- */
PELU_API extern int m_Socket_UDP;                  /* -1: none */
PELU_API extern struct sockaddr_in m_UDP_AddrFrom; /* last sender */
PELU_API extern int m_nUDP_AddFromLength;          /* its length */
PELU_API extern int fd_halvo; /* the device file's descriptor; -1: none */
PELU_API extern int flags;    /* its status flags as opened */

/* Binds a datagram socket to `port` on every local address. 1, or 0. */
PELU_API int UDP_SetReceive(int port);
/* Receives one datagram into *buffer (up to `size` bytes) and its sender
   into m_UDP_AddrFrom. The byte count, or -1. The last argument is
   ignored. */
PELU_API int UDP_GetData(char **buffer, int size, void *ignored);
/* 1 when a datagram socket is held. */
PELU_API int UDP_IsOpened(void);
/* Closes the datagram socket. */
PELU_API void UDP_Close(void);
/* Sends nothing; 0. */
PELU_API int UDP_Broadcast(void *ignored, int ignored_too);
/* Opens the device file `path` (e.g. /dev/usb/lp0) read-write, exclusive
   and non-blocking: its descriptor (also in fd_halvo), or -1. */
PELU_API int OpenDriver(const char *path);
/* Closes the device file and sets fd_halvo to -1: 0, or -1 (nothing open,
   or close failed). */
PELU_API int closeport(void);

/* ------------------------------------------------------------------------
 * Command text: the number routines the builders use.
 * ---------------------------------------------------------------------- */
/* IntToStr's text: a number of up to 9 characters and its NUL. */
PELU_API extern char strtemp[10];

/* Writes `value` in decimal with its NUL (up to 12 chars) into `buffer`;
   always decimal, whatever `radix`. */
PELU_API void itoa(int value, char *buffer, int radix);
/* `value` in decimal in strtemp; strtemp empty (and
   PELU_ERR_NUMBER_TOO_LONG) for a number longer than 9 characters. */
PELU_API char *IntToStr(int value);
/* Copies `source` and its NUL; returns where the NUL went. */
PELU_API char *my_strcpy(char *destination, const char *source);

/* ------------------------------------------------------------------------
 * Command builders: each sends one command of the printer language over
 * the selected transport and returns 1, or -1 when it refused the command
 * (nothing sent) or a send failed. Positions and sizes are in the
 * printer's dots from the label's top-left corner. A line holds at most 299
 * characters and numbers at most 9; a text field with CR or LF is refused.
 * Text fields go out byte for byte: the printer reads them as Latin-1.
 * Refusals: PELU_ERR_LINE_BREAK, PELU_ERR_LINE_TOO_LONG,
 * PELU_ERR_NUMBER_TOO_LONG, PELU_ERR_BAD_ARGUMENT; send failures as for
 * sendbuf.
 * ---------------------------------------------------------------------- */
/* Three lines ended by a lone CR, byte by byte:
   "^Q" label_length_mm "," q_second (q_form not 1) or
   "^Q" label_length_mm ",0," q_third (q_form 1); "^H" h_value (-9 to 99);
   "^S" and the byte '0' + s_value. The ^Q line holds up to 9 characters
   after "^Q". */
PELU_API int setup(int label_length_mm, int h_value, int s_value, int q_form,
                   int q_second, int q_third);

/* Text in a printer font: "A" (internal fonts) or "V" (downloaded fonts),
   font "," x "," y "," across "," down "," gap "," rotation "," text CR LF.
   `across` and `down` multiply the font's width and height (1 to 10), `gap`
   adds dots between characters, the first digit of `rotation` turns the
   text by 90 degrees per step ("0E" is unturned). */
PELU_API int InternalFont_TextOut(const char *font, int x, int y, int across,
                                  int down, int gap, const char *rotation,
                                  const char *text);
PELU_API int DownloadFont_TextOut(const char *font, int x, int y, int across,
                                  int down, int gap, const char *rotation,
                                  const char *text);
/* Text in a TrueType font held by the printer: "AT" font "," x "," y ","
   width "," height "," gap "," rotation "," name "," number "," text, with
   characters `width` x `height` dots. */
PELU_API int TrueTypeFont_TextOut(const char *font, int x, int y, int width,
                                  int height, int gap, const char *rotation,
                                  const char *name, int number,
                                  const char *text);
/* Short forms: across 1, down 1, gap 0, rotation "0E"; the TrueType form
   sends 133 x 133 dots, the font as the name and number 0. */
PELU_API int InternalFont_TextOut_S(const char *font, int x, int y,
                                    const char *text);
PELU_API int DownloadFont_TextOut_S(const char *font, int x, int y,
                                    const char *text);
PELU_API int TrueTypeFont_TextOut_S(const char *font, int x, int y,
                                    const char *text);

/* A barcode: "B" symbology "," x "," y "," narrow "," wide "," height ","
   rotation "," readable "," data CR LF. `symbology` is the printer's code
   ("E" Code 128, "3" Code 39, "13" EAN-13, ...), `narrow` and `wide` the bar
   widths and `height` the bars' height in dots, `readable` not 0 prints the
   text under the bars. */
PELU_API int Bar(const char *symbology, int x, int y, int narrow, int wide,
                 int height, int rotation, int readable, const char *data);
/* Bar with narrow 2, wide 6, height 80, rotation 0, readable 1. */
PELU_API int Bar_S(const char *symbology, int x, int y, const char *data);
/* A QR code: "W" x "," y "," mode "," type "," level "," mask "," module ","
   count "," rotation CR LF, then exactly `count` bytes of `data` (any
   values, NUL included). `level` is "L", "M", "Q" or "H", `module` the dots
   per module. The result is the data send's: over USB the count written. A
   negative count is refused (PELU_ERR_BAD_ARGUMENT). */
PELU_API int Bar_QRcode(int x, int y, int mode, int type, const char *level,
                        int mask, int module, int count, int rotation,
                        const char *data);
/* Bar_QRcode with mode 5, type 2, level "M", mask 8, module 5, rotation 0. */
PELU_API int Bar_QRcode_S(int x, int y, int count, const char *data);

/* A filled rectangle "Lo," x "," y "," x2 "," y2 CR LF: horizontal, from
   (x, y) to (x + length, y + thickness); vertical, to (x + thickness,
   y + length). A corner outside the int range is refused. */
PELU_API int DrawHorLine(int x, int y, int length, int thickness);
PELU_API int DrawVerLine(int x, int y, int length, int thickness);

/* A 1-bit graphic: "Q" x "," y "," bytes_per_row "," rows CR, then the rows.
   `data` holds rows x ((width + 7) / 8) bytes, rows top first, the most
   significant bit the leftmost pixel; a set bit prints black. Qprint sends
   the bytes as they are, elprint each one complemented. A negative size or
   null data is refused (PELU_ERR_BAD_ARGUMENT). */
PELU_API int Qprint(int x, int y, const unsigned char *data, int width,
                    int rows);
PELU_API int elprint(int x, int y, const unsigned char *data, int width,
                     int rows);

/* ------------------------------------------------------------------------
 * Host-rendered TrueType text: one line drawn with a font file on the host
 * by the engine library (libttf_x64.so, in pelu/ beside libpelu), turned
 * if asked, and uploaded with Qprint at (x, y) over the selected transport.
 * Every call starts the engine, opens the font and releases all of it
 * again; only the mapping of the last few font files into memory is kept
 * between calls. A font file changed or replaced on disk is read anew; one
 * that is removed or no longer readable fails the call like any font file
 * that cannot be opened (PELU_ERR_FONT_OPEN).
 * Sizes are in the printer's dots; they become point sizes at
 * `dpi`, the working resolution (96 at load), which is not the printer's:
 * a size of 24 dots draws an em of about 24 pixels, one pixel per dot.
 * Narrow text: each byte is one character code (1 to 255), so "\xe9" is
 * U+00E9; UTF-8 text must be decoded and passed to the wide calls, whose
 * wchar_t units are Unicode code points (up to 256 of them are drawn).
 * Result: 1 when the graphic was sent, -1 otherwise. Failures:
 * PELU_ERR_FONT_OPEN, PELU_ERR_FONT_FORMAT, PELU_ERR_GLYPH_TOO_LARGE,
 * PELU_ERR_ENGINE, PELU_ERR_NO_MEMORY, PELU_ERR_BAD_ARGUMENT (negative
 * size, dpi not above 0, null text), and those of the upload.
 * A call reads the settings (hinted, dpi, border, smooth) as it begins and
 * writes its results as it ends, as far as it got: the point sizes once
 * they are worked out, the face's properties once it opened, the layout
 * values and the line's images once the line is laid out, r_bit when the
 * line is turned. The images keep their geometry; their buffers are freed.
 * ---------------------------------------------------------------------- */
PELU_API extern TT_Raster_Map bit;       /* the rendered line */
PELU_API extern TT_Raster_Map small_bit; /* work map of one grey glyph */
PELU_API extern TT_Raster_Map r_bit;     /* the turned line */

/* A call keeps its engine objects to itself: the handles are null after
   it, and properties hold the last face's values. */
PELU_API extern TT_Engine engine;
PELU_API extern TT_Face face;
PELU_API extern TT_Instance instance;
PELU_API extern TT_Face_Properties properties;
PELU_API extern TT_Glyph *glyphs; /* null after a call */
PELU_API extern int hinted;       /* non-zero: hinted outlines; 1 at load */
PELU_API extern int dpi;          /* working resolution; 96 at load */
PELU_API extern int ptsize;       /* height in points of the last call */
PELU_API extern int ptsizeW;      /* width in points of the last call */

PELU_API extern int border;      /* blank margin in pixels, 0 at load */
PELU_API extern int smooth;      /* non-zero: grey drawing, 0 at load */
PELU_API extern int pnm_width;   /* the last line image's width */
PELU_API extern int pnm_height;  /* and height, in pixels */
PELU_API extern int pnm_x_shift; /* the pen's start in it */
PELU_API extern int pnm_y_shift;

/* Narrow text, `size` dots high and wide, not turned. */
PELU_API int ecTextOut(int x, int y, int size, const char *font_path,
                       const char *text);
/* Narrow text `height` x `width` dots, turned clockwise by `rotation` 90,
   180 or 270 degrees (any other value: as drawn). */
PELU_API int ecTextOutR(int x, int y, int height, const char *font_path,
                        const char *text, int width, int rotation);
/* The wide forms of ecTextOut and ecTextOutR. */
PELU_API int ecTextOutW(int x, int y, int size, const char *font_path,
                        const wchar_t *text);
PELU_API int ecTextOutRW(int x, int y, int height, const char *font_path,
                         const wchar_t *text, int width, int rotation);
/* The workers of the calls above: the text before the font path. */
PELU_API int Render_TTF(int x, int y, int height, const char *text,
                        const char *font_path, int width, int rotation);
PELU_API int wRender_TTF(int x, int y, int height, const wchar_t *text,
                         const char *font_path, int width, int rotation);

#ifdef __cplusplus
}
#endif

#endif /* PELU_H */
