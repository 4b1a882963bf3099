/*
 * pelu_label.h - the label engine, libpelu-label.so.1: labels read from
 * label files or built by calls, fields and CSV batches, images, barcodes and
 * QR codes with their data rules, turned into the printer's commands through
 * libpelu, sent to a libpelu printer record or previewed to PNG.
 *
 * Plain C with opaque handles. Every call that can fail returns 0 (or a
 * handle) on success and a nonzero code (or NULL) on failure; then
 * pelu_label_last_error and pelu_label_error_message say why, in the words
 * the pelu tool prints: the file, the JSON pointer of the value at fault and
 * what to change ("shipping.json: /elements/2/data: "40063813339": wrong check
 * digit for ean13, the last digit should be 1"). The last failure is kept per
 * thread. Call the engine from one thread at a time, as libpelu itself.
 *
 * Numbers: positions and sizes are the printer's dots; text is UTF-8.
 * Where an argument says "0: default", 0 stands for the key left out of a
 * label file; defaults and ranges are those of the label format.
 */
#ifndef PELU_LABEL_H
#define PELU_LABEL_H

#include <stddef.h> /* size_t */

#if defined(__GNUC__)
#define PELU_LABEL_API __attribute__((visibility("default")))
#else
#define PELU_LABEL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A printer record of libpelu (pelu.h), used by address only. */
struct pelu_printer;

/* ------------------------------------------------------------------------
 * Failures
 * ---------------------------------------------------------------------- */
#define PELU_LABEL_OK 0
/* Something to change in the label, a field, a CSV file, an image, a URI or
   an argument; nothing was sent. */
#define PELU_LABEL_ERR_INPUT 1
/* The printer record could not take the label: not connected, a send that
   failed. */
#define PELU_LABEL_ERR_PRINTER 2
/* Out of memory, or the system refused a resource (a memory file, the
   renderer). */
#define PELU_LABEL_ERR_SYSTEM 3
/* A caller buffer too small; the length needed was stored. */
#define PELU_LABEL_ERR_BUFFER 4

/* PELU_LABEL_OK or the code of the last failure in this thread. */
PELU_LABEL_API int pelu_label_last_error(void);
/* The last failure's message; "" when none. Valid until the next call that
   fails in this thread. */
PELU_LABEL_API const char *pelu_label_error_message(void);
PELU_LABEL_API void pelu_label_clear_error(void);

/* "1.0.0". */
PELU_LABEL_API const char *pelu_label_version(void);

/* ------------------------------------------------------------------------
 * Labels
 * ---------------------------------------------------------------------- */
typedef struct pelu_label pelu_label;

/* A new empty label built by calls, its size in dots at `dpi` (203 or 300);
   gap 3 mm, heat 8, speed 4, one copy. NULL when refused. Messages about
   it name it "label". */
PELU_LABEL_API pelu_label *pelu_label_new(int dpi, int width_dots,
                                          int length_dots);
/* The same, the size in millimetres (5 to 1000), rounded to dots. */
PELU_LABEL_API pelu_label *pelu_label_new_mm(int dpi, double width_mm,
                                             double length_mm);

/* A label file as JSON ("-": standard input); image and font paths in it
   are relative to its folder. NULL when it cannot be read or is no valid
   JSON within the format's bounds. The label's own checks run when it is
   first needed (pelu_label_check), once its fields have values. */
PELU_LABEL_API pelu_label *pelu_label_read_file(const char *path);
/* The same from `length` bytes of JSON text. `name` is what messages call
   it (NULL: "label"); relative paths start at `directory` (NULL: the
   current folder). */
PELU_LABEL_API pelu_label *pelu_label_read_string(const char *json,
                                                  size_t length,
                                                  const char *name,
                                                  const char *directory);

/* Frees the label; NULL is ignored. */
PELU_LABEL_API void pelu_label_free(pelu_label *label);

/* Printer settings, each checked at once: gap 0 to 99 mm, heat 0 to 30,
   speed 1 to 9, copies 1 to 1000. The copies of a label file are replaced
   by the set count. */
PELU_LABEL_API int pelu_label_set_gap_mm(pelu_label *label, int gap_mm);
PELU_LABEL_API int pelu_label_set_heat(pelu_label *label, int heat);
PELU_LABEL_API int pelu_label_set_speed(pelu_label *label, int speed);
PELU_LABEL_API int pelu_label_set_copies(pelu_label *label, int copies);

/* Fields of a label read from JSON: the value of {{NAME}} (kept as given;
   a later value for the same name replaces it; a name no field has is
   kept and unused). */
PELU_LABEL_API int pelu_label_set_field(pelu_label *label, const char *name,
                                        const char *value);
/* Nonzero: fields without a value take the label's "samples". */
PELU_LABEL_API int pelu_label_use_samples(pelu_label *label, int on);
/* The number of fields in the label's "samples"; their names and values
   by index (NULL beyond the count). */
PELU_LABEL_API size_t pelu_label_sample_count(pelu_label *label);
PELU_LABEL_API const char *pelu_label_sample_name(pelu_label *label,
                                                  size_t index);
PELU_LABEL_API const char *pelu_label_sample_value(pelu_label *label,
                                                   size_t index);

/* `text` with its {{NAME}} fields filled from `count` names and values,
   NUL-terminated in a buffer freed by pelu_label_free_bytes; a field
   without a value is refused naming `where`. */
PELU_LABEL_API int pelu_label_fill_text(const char *text,
                                        const char *const *names,
                                        const char *const *values, size_t count,
                                        const char *where, char **filled);

/* Counters and dates of a label read from JSON ("counters" and "dates" in
   the label format) fill their {{NAME}} fields themselves, a field set
   with the same name is refused. With a counter or a date read per label
   the copies differ: each copy is a label of its own, one copy each, and
   the counter advances by its step per copy and per CSV row of a batch.
   A label without them sends what it always did. */

/* The first value of counter `name` (NULL: the label's only counter), 0 to
   999999999999999, over the label file's "start". */
PELU_LABEL_API int pelu_label_set_counter_start(pelu_label *label,
                                                const char *name,
                                                long long start);
/* Dates as of `as_of` rather than the clock (NULL: the clock again, read
   at each check and output call): "2027-01-31", "2027-01-31T10:00" or
   "2027-01-31T10:00:00", a wall time in each date's own zone, or with "Z"
   or "+01:00" after it an instant. For reprints. */
PELU_LABEL_API int pelu_label_set_date(pelu_label *label, const char *as_of);
/* The checked label's counters, -1 when it does not check; the `index`th
   one's name, the last value its labels used (as a number and as printed)
   and the value the next run starts with. The texts stay valid until the
   label changes or is freed. A batch's last row's label tells where the
   batch ended. */
PELU_LABEL_API int pelu_label_counter_count(pelu_label *label);
PELU_LABEL_API int pelu_label_counter_end(pelu_label *label, int index,
                                          const char **name, long long *last,
                                          const char **last_text,
                                          long long *next);

/* Fills the fields and checks the whole label, images decoded and fonts
   found; 0 when it can be printed. Every output call checks first. */
PELU_LABEL_API int pelu_label_check(pelu_label *label);

/* The checked label's values; -1 (with the reason) when it does not check. */
PELU_LABEL_API int pelu_label_dpi(pelu_label *label);
PELU_LABEL_API int pelu_label_width_dots(pelu_label *label);
PELU_LABEL_API int pelu_label_length_dots(pelu_label *label);
PELU_LABEL_API int pelu_label_copies(pelu_label *label);
PELU_LABEL_API int pelu_label_element_count(pelu_label *label);

/* What the checked label prints but may not look as meant (an element
   running past the label's edge, a text box's characters that no installed
   font has, say): their number, -1 when the label does
   not check, and the `index`th message, NULL beyond the last. The texts stay
   valid until the label changes or is freed. */
PELU_LABEL_API int pelu_label_warning_count(pelu_label *label);
PELU_LABEL_API const char *pelu_label_warning(pelu_label *label, int index);

/* ------------------------------------------------------------------------
 * Elements, added to a label made by pelu_label_new. Each is checked at
 * once, with the rules of the label file's key of the same name, and a
 * refused element is not added. Rotations are degrees: 0, 90, 180, 270.
 * ---------------------------------------------------------------------- */

/* Any element in its label-file form, a JSON object such as
   {"type": "line", "x": 10, "y": 10, "length": 200}: the one call for every
   element type, those with calls of their own below included. */
PELU_LABEL_API int pelu_label_add_element(pelu_label *label,
                                          const char *element_json);

/* A line `length` long, `thickness` (0: 2) across; vertical when nonzero. */
PELU_LABEL_API int pelu_label_add_line(pelu_label *label, int x, int y,
                                       int length, int thickness, int vertical);
/* A box's outline, `thickness` (0: 2) thick. */
PELU_LABEL_API int pelu_label_add_box(pelu_label *label, int x, int y,
                                      int width, int height, int thickness);
/* Text in a printer font "1" to "8" or "A" to "H" (NULL: "3"); Latin-1
   characters only. Scales 0: 1. */
PELU_LABEL_API int pelu_label_add_text(pelu_label *label, int x, int y,
                                       const char *text, const char *font,
                                       int scale_x, int scale_y, int gap,
                                       int rotation);
/* TrueType text: `font` a .ttf path or a fontconfig name (NULL: "DejaVu
   Sans"); the height in dots (`size_dots`) or points (`size_pt`), at most
   one of them nonzero, 12 points when both are 0; `width_dots` 0: the
   height. */
PELU_LABEL_API int pelu_label_add_ttf(pelu_label *label, int x, int y,
                                      const char *text, const char *font,
                                      int size_dots, double size_pt,
                                      int width_dots, int rotation);
/* A barcode of `symbology` (NULL: "code128"; see pelu_label_symbology_name)
   whose data must fit it, check digit included. narrow 0: 2, wide 0: three
   times narrow, height 0: 80. Readable text under it when `readable`. */
PELU_LABEL_API int pelu_label_add_barcode(pelu_label *label, int x, int y,
                                          const char *data,
                                          const char *symbology, int narrow,
                                          int wide, int height, int rotation,
                                          int readable);
/* A QR code of `length` bytes (NUL allowed). module 0: 4; level "L", "M",
   "Q", "H" (NULL: "M"); mask 0 to 7, or 8 (or negative) for the printer's
   choice. */
PELU_LABEL_API int pelu_label_add_qr(pelu_label *label, int x, int y,
                                     const void *data, size_t length,
                                     int module, const char *level, int mask,
                                     int rotation);

/* How an image becomes 1-bit. */
#define PELU_LABEL_THRESHOLD 0
#define PELU_LABEL_FLOYD_STEINBERG 1

/* Images scaled to `width` x `height` dots (0 and 0: the image's own; one
   of them 0: from the other, keeping the aspect), grey levels below
   `threshold` (0: 128) black, or dithered; black and white swapped when
   `invert`. An image larger than the label is refused. */
PELU_LABEL_API int pelu_label_add_image_file(pelu_label *label, int x, int y,
                                             const char *path, int width,
                                             int height, int dither,
                                             int threshold, int invert);
/* The same from the bytes of a PNG in memory. */
PELU_LABEL_API int pelu_label_add_image_png(pelu_label *label, int x, int y,
                                            const void *png, size_t length,
                                            int width, int height, int dither,
                                            int threshold, int invert);
/* The same from 8-bit grey pixels (0 black, 255 white), `stride` bytes
   from one row to the next. */
PELU_LABEL_API int pelu_label_add_image_grey(pelu_label *label, int x, int y,
                                             const unsigned char *pixels,
                                             int pixel_width, int pixel_height,
                                             size_t stride, int width,
                                             int height, int dither,
                                             int threshold, int invert);
/* A 1-bit image as the printer takes it: `rows` rows of (width + 7) / 8
   bytes, the most significant bit leftmost, a set bit black. */
PELU_LABEL_API int pelu_label_add_bitmap(pelu_label *label, int x, int y,
                                         const unsigned char *bits, int width,
                                         int rows);

/* ------------------------------------------------------------------------
 * Images alone
 * ---------------------------------------------------------------------- */

/* The size in a PNG's header, without decoding it. */
PELU_LABEL_API int pelu_label_png_size(const void *png, size_t length,
                                       int *width, int *height);
PELU_LABEL_API int pelu_label_png_file_size(const char *path, int *width,
                                            int *height);
/* The size an image of `pixel_width` x `pixel_height` gets with `width`
   and `height` as in the calls above. */
PELU_LABEL_API void pelu_label_scaled_size(int pixel_width, int pixel_height,
                                           int width, int height,
                                           int *scaled_width,
                                           int *scaled_height);
/* Grey pixels to a 1-bit image as the image calls make it, into `bits` of
   `capacity` bytes (at least ((scaled width + 7) / 8) * scaled height;
   PELU_LABEL_ERR_BUFFER otherwise). The scaled size is stored. */
PELU_LABEL_API int pelu_label_grey_to_bits(const unsigned char *pixels,
                                           int pixel_width, int pixel_height,
                                           size_t stride, int width, int height,
                                           int dither, int threshold,
                                           int invert, unsigned char *bits,
                                           size_t capacity, int *scaled_width,
                                           int *scaled_height);

/* ------------------------------------------------------------------------
 * Output
 * ---------------------------------------------------------------------- */

/* The label's command stream, every copy, as libpelu builds it; nothing is
   sent. Into `buffer` of `capacity` bytes, the length stored in `*length`
   (also when PELU_LABEL_ERR_BUFFER says the buffer is too small; a NULL
   buffer with capacity 0 asks for the length). libpelu's own printer
   record (pelu_printer_select(NULL)) is current afterwards. */
PELU_LABEL_API int pelu_label_bytes(pelu_label *label, void *buffer,
                                    size_t capacity, size_t *length);
/* The same into a buffer of the engine's, freed by pelu_label_free_bytes. */
PELU_LABEL_API int pelu_label_bytes_alloc(pelu_label *label,
                                          unsigned char **bytes,
                                          size_t *length);
PELU_LABEL_API void pelu_label_free_bytes(void *bytes);

/* Builds the label whole, then sends it through `printer` (NULL: libpelu's
   own record), which is current afterwards. A label that does not check or
   build is never sent in part. */
PELU_LABEL_API int pelu_label_print(pelu_label *label,
                                    struct pelu_printer *printer);

/* The first copy rendered offline by the emulator's renderer, exactly as
   pelu-emu shows it. */
typedef struct pelu_label_preview pelu_label_preview;
PELU_LABEL_API pelu_label_preview *pelu_label_render(pelu_label *label);
PELU_LABEL_API void pelu_label_preview_free(pelu_label_preview *preview);
/* The PNG's bytes, owned by the preview. */
PELU_LABEL_API const unsigned char *pelu_label_preview_png(
    const pelu_label_preview *preview, size_t *length);
/* The renderer's JSON report of the label, NUL-terminated. */
PELU_LABEL_API const char *pelu_label_preview_report(
    const pelu_label_preview *preview);
/* Where element `index` (in the label's order) was drawn, in dots; -1 for
   an index beyond the elements or an element the renderer drew nowhere. */
PELU_LABEL_API int pelu_label_preview_box(const pelu_label_preview *preview,
                                          size_t index, int *x, int *y,
                                          int *width, int *height);
/* The label's warnings (pelu_label_warning), then those the renderer finds:
   printer-font text, barcodes and TrueType text running past the edge, as
   pelu-emu draws them (each such element rendered alone). The count, or -1
   for a NULL preview; a warning is owned by the preview, NULL beyond the
   count. */
PELU_LABEL_API int pelu_label_preview_warning_count(
    const pelu_label_preview *preview);
PELU_LABEL_API const char *pelu_label_preview_warning(
    const pelu_label_preview *preview, int index);

/* ------------------------------------------------------------------------
 * CSV batches: the header row names the fields, each later row holds one
 * label's values.
 * ---------------------------------------------------------------------- */
typedef struct pelu_label_csv pelu_label_csv;

/* Reads and checks the whole file; NULL with the file and line at fault. */
PELU_LABEL_API pelu_label_csv *pelu_label_csv_open(const char *path);
PELU_LABEL_API void pelu_label_csv_free(pelu_label_csv *csv);
PELU_LABEL_API size_t pelu_label_csv_column_count(const pelu_label_csv *csv);
PELU_LABEL_API const char *pelu_label_csv_column(const pelu_label_csv *csv,
                                                 size_t column);
/* Rows below the header. */
PELU_LABEL_API size_t pelu_label_csv_row_count(const pelu_label_csv *csv);
/* The value of `column` (a header name) in `row` (0: the first row below
   the header); NULL for an unknown column or row. */
PELU_LABEL_API const char *pelu_label_csv_value(const pelu_label_csv *csv,
                                                size_t row, const char *column);
/* The file line a row starts on. */
PELU_LABEL_API int pelu_label_csv_line(const pelu_label_csv *csv, size_t row);

/* Gives the label's fields the row's values; values set with
   pelu_label_set_field win over a column of the same name. Messages of the
   label's checks name the file and row ("batch.csv row 3: ..."). */
PELU_LABEL_API int pelu_label_fill_row(pelu_label *label,
                                       const pelu_label_csv *csv, size_t row);

/* Every row's label, all checked before anything is returned, as a batch
   is printed whole or not at all. */
typedef struct pelu_label_batch pelu_label_batch;
PELU_LABEL_API pelu_label_batch *pelu_label_batch_new(
    pelu_label *label, const pelu_label_csv *csv);
PELU_LABEL_API void pelu_label_batch_free(pelu_label_batch *batch);
PELU_LABEL_API size_t pelu_label_batch_count(const pelu_label_batch *batch);
/* The checked label of a row, owned by the batch; use it with the output
   calls. NULL beyond the count. */
PELU_LABEL_API pelu_label *pelu_label_batch_label(pelu_label_batch *batch,
                                                  size_t index);

/* ------------------------------------------------------------------------
 * The label format's tables
 * ---------------------------------------------------------------------- */

/* Symbologies by index, NULL beyond the last: their names in label files
   ("code128"), the data each takes as a message says it, the shortest and
   longest data, and whether the longest carries a check digit. */
PELU_LABEL_API const char *pelu_label_symbology_name(size_t index);
PELU_LABEL_API const char *pelu_label_symbology_data(size_t index);
PELU_LABEL_API int pelu_label_symbology_lengths(size_t index, size_t *shortest,
                                                size_t *longest,
                                                int *check_digit);
/* 0 when `data` fits `symbology`, else the reason. */
PELU_LABEL_API int pelu_label_barcode_check(const char *symbology,
                                            const char *data);

/* The smallest QR version (1 to 40) holding `bytes` in byte mode at
   `level` ('L', 'M', 'Q', 'H'); 0 when none does. */
PELU_LABEL_API int pelu_label_qr_version(size_t bytes, char level);
/* The bytes a version holds at a level; 0 for no such version or level. */
PELU_LABEL_API size_t pelu_label_qr_capacity(int version, char level);

/* Label stock by name for a label file's "stock" ("4x6", "62x29mm"), by
   index from 0 to the count - 1: the name, the size in mm (width across the
   printer, length along the feed) and a short description. NULL or -1
   beyond the last. */
PELU_LABEL_API int pelu_label_stock_count(void);
PELU_LABEL_API const char *pelu_label_stock_name(int index);
PELU_LABEL_API double pelu_label_stock_width_mm(int index);
PELU_LABEL_API double pelu_label_stock_length_mm(int index);
PELU_LABEL_API const char *pelu_label_stock_description(int index);

/* The format's bounds by index, NULL beyond the last: a name
   ("label_file_bytes", "text_bytes", ...) and its value. */
PELU_LABEL_API const char *pelu_label_limit_name(size_t index);
PELU_LABEL_API long long pelu_label_limit_value(size_t index);

/* Every key of the label format as one JSON text, kept by the library (do
   not free it); NULL only when out of memory. Its shape:
     {"label": [KEY, ...], "elements": {"line": [KEY, ...], "box": ..., ...}}
   with the keys in the documented order, each KEY an object of
     "key"      the name ("width")
     "kind"     "int", "number", "text", "choice", "bool", "file" (a PNG
                path), "object" (samples, counters, dates) or "list"
     "min", "max"  for "int" and "number": the range, lengths in dots (the
                size at 203 dpi; 300 dpi takes up to 11811 dots)
     "choices"  for "choice": every value taken, as JSON values
     "default"  what an absent key means, where the library has a value
     "required" true for keys an element or label must have
     "mm"       true where KEY_mm in millimetres is taken instead
     "when"     {"OTHER": [VALUE, ...]}: the key is taken only while OTHER
                holds one of these (an absent OTHER counts as its default),
                so a key may appear twice with different ranges ("columns"
                of a "code" per symbology)
     "example"  a value to start a new element with, for required keys. */
PELU_LABEL_API const char *pelu_label_schema(void);

/* ------------------------------------------------------------------------
 * Printer URIs: tcp://HOST[:PORT], tcp://[IPv6]:PORT, usb, usb://VID:PID,
 * file:PATH and - (standard output).
 * ---------------------------------------------------------------------- */
#define PELU_LABEL_URI_TCP 1
#define PELU_LABEL_URI_USB 2
#define PELU_LABEL_URI_FILE 3
#define PELU_LABEL_URI_STDOUT 4

typedef struct pelu_label_uri pelu_label_uri;
/* NULL, with what is wrong and the forms that are right, for a malformed
   URI. */
PELU_LABEL_API pelu_label_uri *pelu_label_uri_parse(const char *uri);
PELU_LABEL_API void pelu_label_uri_free(pelu_label_uri *uri);
PELU_LABEL_API int pelu_label_uri_kind(const pelu_label_uri *uri);
/* tcp: the host (without brackets), nonzero for an IPv6 literal, the port
   (9100 when none is given). */
PELU_LABEL_API const char *pelu_label_uri_host(const pelu_label_uri *uri);
PELU_LABEL_API int pelu_label_uri_ipv6(const pelu_label_uri *uri);
PELU_LABEL_API int pelu_label_uri_port(const pelu_label_uri *uri);
/* usb://VID:PID: the ids; -1 for plain usb. */
PELU_LABEL_API int pelu_label_uri_vendor_id(const pelu_label_uri *uri);
PELU_LABEL_API int pelu_label_uri_product_id(const pelu_label_uri *uri);
/* file: the path. */
PELU_LABEL_API const char *pelu_label_uri_path(const pelu_label_uri *uri);

/* ------------------------------------------------------------------------
 * Installed fonts: those fontconfig offers with TrueType or CFF outlines,
 * sorted by family, style and file. (The text elements draw TrueType
 * outlines; a CFF font is listed for what it covers.)
 * ---------------------------------------------------------------------- */
typedef struct pelu_label_fonts pelu_label_fonts;
/* NULL, with the reason, when fontconfig cannot start. */
PELU_LABEL_API pelu_label_fonts *pelu_label_fonts_list(void);
PELU_LABEL_API void pelu_label_fonts_free(pelu_label_fonts *fonts);
PELU_LABEL_API int pelu_label_fonts_count(const pelu_label_fonts *fonts);
/* Each font's first family and style name ("DejaVu Sans", "Bold"), its
   file, and the scripts its character map covers as space-separated
   names of pelu_label_font_script_name ("latin greek cyrillic"); NULL for
   an index out of range. Valid until pelu_label_fonts_free. */
PELU_LABEL_API const char *pelu_label_fonts_family(
    const pelu_label_fonts *fonts, int index);
PELU_LABEL_API const char *pelu_label_fonts_style(const pelu_label_fonts *fonts,
                                                  int index);
PELU_LABEL_API const char *pelu_label_fonts_file(const pelu_label_fonts *fonts,
                                                 int index);
PELU_LABEL_API const char *pelu_label_fonts_scripts(
    const pelu_label_fonts *fonts, int index);
/* The scripts told apart, by index, NULL beyond the last: "latin",
   "greek", "cyrillic", "armenian", "hebrew", "arabic", "devanagari",
   "bengali", "tamil", "thai", "georgian", "ethiopic", "hiragana",
   "katakana", "han", "hangul". A font covers a script when its character
   map holds each of a few common letters of it. */
PELU_LABEL_API const char *pelu_label_font_script_name(size_t index);

#ifdef __cplusplus
}
#endif

#endif /* PELU_LABEL_H */
