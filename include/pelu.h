/*
 * pelu.h - the public interface of libpelu.so.1, a driver library for
 * thermal label printers on USB or TCP.
 *
 * Everything here is plain C with unmangled names: functions return int
 * results (1 / -1 for the byte layer and the command builders, 1 / 0 for the
 * socket operations), and module state lives in the globals below. The
 * globals hold one printer connection at a time; printer records (below)
 * keep others aside. Call the library from one thread at a time.
 */
#ifndef PELU_H
#define PELU_H

#include <netinet/in.h> /* struct sockaddr_in */
#include <stddef.h>     /* size_t, wchar_t */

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
 * TrueType engine records shared with the engine layer (libttf_x64.so).
 * Handles are opaque pointers; a null handle is an empty slot.
 * ---------------------------------------------------------------------- */
typedef int TT_Error;

typedef struct TTL_EngineRec_ *TT_Engine;
typedef struct TTL_FaceRec_ *TT_Face;
typedef struct TTL_InstanceRec_ *TT_Instance;
typedef struct TTL_GlyphRec_ *TT_Glyph;
typedef struct TTL_CharMapRec_ *TT_CharMap;

/* Row order of a raster map: first row in memory is the top row. */
#define TT_Flow_Down (-1)

/* An image: 1 bit per pixel (MSB leftmost) or one grey byte per pixel. */
typedef struct TT_Raster_Map_ {
  int rows;              /* number of rows */
  int cols;              /* bytes per row (the stride) */
  int width;             /* pixels per row */
  int flow;              /* always TT_Flow_Down */
  unsigned char *bitmap; /* pixel buffer, owned by the record; may be null */
  long size;             /* rows * cols */
} TT_Raster_Map;

/* The font header ('head') values the rasteriser reads. */
typedef struct TT_Font_Header_ {
  unsigned short Units_Per_EM;
} TT_Font_Header;

/* The horizontal header ('hhea') values the rasteriser reads, font units. */
typedef struct TT_Horizontal_Header_ {
  short Ascender;
  short Descender;
} TT_Horizontal_Header;

typedef struct TT_Face_Properties_ {
  unsigned short num_Glyphs;
  unsigned short num_CharMaps;
  TT_Font_Header *header;           /* valid while the face is open */
  TT_Horizontal_Header *horizontal; /* valid while the face is open */
} TT_Face_Properties;

typedef struct TT_Instance_Metrics_ {
  unsigned short x_ppem; /* pixels per em, horizontally */
  unsigned short y_ppem; /* pixels per em, vertically */
} TT_Instance_Metrics;

/* A box in 26.6 pixels. */
typedef struct TT_BBox_ {
  long xMin;
  long yMin;
  long xMax;
  long yMax;
} TT_BBox;

typedef struct TT_Glyph_Metrics_ {
  TT_BBox bbox; /* outline's box, 26.6 pixels */
  long advance; /* horizontal advance, 26.6 pixels */
} TT_Glyph_Metrics;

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
/* The last failure's sentence; "" when none. Valid until the next call. */
PELU_API const char *pelu_error_message(void);
/* Forgets the last failure. */
PELU_API void pelu_clear_error(void);

/* ------------------------------------------------------------------------
 * Byte transport: every byte to and from the printer.
 * ---------------------------------------------------------------------- */
/* Values of nowConn. */
#define PELU_CONN_USB 0
#define PELU_CONN_TCP 1
#define PELU_CONN_FD 2 /* a file descriptor, see pelu_set_descriptor */

PELU_API extern int nowConn;   /* 0: USB (at load), 1: TCP, 2: descriptor */
PELU_API extern int PeluDebug; /* non-zero: print diagnostic lines */

PELU_API int sendbuf(const char *bytes, size_t length);
PELU_API int sendcommand(const char *text);
PELU_API int dprint(char byte);
PELU_API int prnstr(const char *text);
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
 * ---------------------------------------------------------------------- */
#define PELU_FD_FIRST_BYTE_MS 3000
#define PELU_FD_QUIET_MS 100

/* Hands over a descriptor the application holds (standard output, a pipe, a
   file, a terminal, a device node), like SetSocket: nowConn is not changed
   and the library never closes it. -1 forgets it. With none handed over the
   route uses fd_halvo while OpenDriver's device file is open. */
PELU_API void pelu_set_descriptor(int descriptor);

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
 * descriptor handed to pelu_set_descriptor, fd_halvo and flags, and the
 * gathered-send setting. Exactly one
 * record is current, and its values are the globals; selecting another
 * saves the globals into the current record and loads the other's, so every
 * call above and below works on the current printer. Calls stay one at a
 * time per process, whichever record they use: select, then call, from one
 * thread at a time.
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
 * USB transport (libusb-1.0).
 * ---------------------------------------------------------------------- */
PELU_API extern struct libusb_device_handle *dev_handle;
PELU_API extern struct libusb_context *ctx;
PELU_API extern int EP_in;  /* 0x81 at load */
PELU_API extern int EP_out; /* 0x02 at load */

PELU_API int openUSB(void);
PELU_API void closeUSB(void);
PELU_API int writeUSB(const unsigned char *data, size_t length);
PELU_API int readUSB(unsigned char *buffer, int size);
PELU_API void printdev(struct libusb_device *device);
PELU_API void callbackUSBTransferComplete(struct libusb_transfer *transfer);

/* ------------------------------------------------------------------------
 * TCP socket: client (Open) or server (Listen, Accept, SetSocket).
 * ---------------------------------------------------------------------- */
PELU_API extern int m_Socket; /* -1: no socket */

PELU_API void WgSocket(void);
PELU_API void De_WgSocket(void);
PELU_API int IsOpened(void);
PELU_API int Open(const char *host, int port);
PELU_API void Close(void);
PELU_API int Listen(int port);
PELU_API int Accept(long *descriptor);
PELU_API void SetSocket(int descriptor);
PELU_API int WaitInputData(int seconds);
PELU_API int Read(char *buffer, size_t size, long ignored);
PELU_API int Write(const char *bytes, long length);
PELU_API int SetNoDelay(void);

/* ------------------------------------------------------------------------
 * Side ports for the application: a datagram endpoint and a device file.
 * ---------------------------------------------------------------------- */
PELU_API extern int m_Socket_UDP;
PELU_API extern struct sockaddr_in m_UDP_AddrFrom;
PELU_API extern int m_nUDP_AddFromLength;
PELU_API extern int fd_halvo;
PELU_API extern int flags;

PELU_API int UDP_SetReceive(int port);
PELU_API int UDP_GetData(char **buffer, int size, void *ignored);
PELU_API int UDP_IsOpened(void);
PELU_API void UDP_Close(void);
PELU_API int UDP_Broadcast(void *ignored, int ignored_too);
PELU_API int OpenDriver(const char *path);
PELU_API int closeport(void);

/* ------------------------------------------------------------------------
 * Command text.
 * ---------------------------------------------------------------------- */
PELU_API extern char strtemp[10];

PELU_API void itoa(int value, char *buffer, int radix);
PELU_API char *IntToStr(int value);
PELU_API char *my_strcpy(char *destination, const char *source);

/* ------------------------------------------------------------------------
 * Command builders: 1 when sent, -1 when refused or a send failed.
 * ---------------------------------------------------------------------- */
/* "^Q" q_first then q_second (form not 1) or ",0," q_third (form 1);
   "^H" h_value; "^S" and the character '0' + s_value. */
PELU_API int setup(int q_first, int h_value, int s_value, int q_form,
                   int q_second, int q_third);

PELU_API int InternalFont_TextOut(const char *s1, int n2, int n3, int n4,
                                  int n5, int n6, const char *s7,
                                  const char *s8);
PELU_API int DownloadFont_TextOut(const char *s1, int n2, int n3, int n4,
                                  int n5, int n6, const char *s7,
                                  const char *s8);
PELU_API int TrueTypeFont_TextOut(const char *s1, int n2, int n3, int n4,
                                  int n5, int n6, const char *s7,
                                  const char *s8, int n9, const char *s10);
PELU_API int InternalFont_TextOut_S(const char *s1, int n2, int n3,
                                    const char *s4);
PELU_API int DownloadFont_TextOut_S(const char *s1, int n2, int n3,
                                    const char *s4);
PELU_API int TrueTypeFont_TextOut_S(const char *s1, int n2, int n3,
                                    const char *s4);

PELU_API int Bar(const char *s1, int n2, int n3, int n4, int n5, int n6, int n7,
                 int n8, const char *s9);
PELU_API int Bar_S(const char *s1, int n2, int n3, const char *s4);
PELU_API int Bar_QRcode(int n1, int n2, int n3, int n4, const char *s5, int n6,
                        int n7, int count, int n9, const char *data);
PELU_API int Bar_QRcode_S(int n1, int n2, int count, const char *data);

PELU_API int DrawHorLine(int x, int y, int length, int thickness);
PELU_API int DrawVerLine(int x, int y, int length, int thickness);

PELU_API int Qprint(int x, int y, const unsigned char *data, int width,
                    int rows);
PELU_API int elprint(int x, int y, const unsigned char *data, int width,
                     int rows);

/* ------------------------------------------------------------------------
 * Host-rendered TrueType text, uploaded as a graphic.
 * ---------------------------------------------------------------------- */
PELU_API extern TT_Raster_Map bit;       /* the rendered line */
PELU_API extern TT_Raster_Map small_bit; /* work map of one grey glyph */
PELU_API extern TT_Raster_Map r_bit;     /* the turned line */

PELU_API extern TT_Engine engine;
PELU_API extern TT_Face face;
PELU_API extern TT_Instance instance;
PELU_API extern TT_Face_Properties properties;
PELU_API extern TT_Glyph *glyphs; /* table of 256 slots during a call */
PELU_API extern int hinted;       /* 1 at load */
PELU_API extern int dpi;          /* 96 at load */
PELU_API extern int ptsize;       /* 12 at load */
PELU_API extern int ptsizeW;      /* 12 at load */

PELU_API extern int border; /* blank margin in pixels, 0 at load */
PELU_API extern int smooth; /* non-zero: grey drawing, 0 at load */
PELU_API extern int pnm_width;
PELU_API extern int pnm_height;
PELU_API extern int pnm_x_shift;
PELU_API extern int pnm_y_shift;

PELU_API int ecTextOut(int x, int y, int size, const char *font_path,
                       const char *text);
PELU_API int ecTextOutR(int x, int y, int height, const char *font_path,
                        const char *text, int width, int rotation);
PELU_API int ecTextOutW(int x, int y, int size, const char *font_path,
                        const wchar_t *text);
PELU_API int ecTextOutRW(int x, int y, int height, const char *font_path,
                         const wchar_t *text, int width, int rotation);
PELU_API int Render_TTF(int x, int y, int height, const char *text,
                        const char *font_path, int width, int rotation);
PELU_API int wRender_TTF(int x, int y, int height, const wchar_t *text,
                         const char *font_path, int width, int rotation);

#ifdef __cplusplus
}
#endif

#endif /* PELU_H */
