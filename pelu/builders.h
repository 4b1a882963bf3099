// The command builders inside the library. The exported names are thin
// skins over these, and the library's own callers (the short forms, the
// text-out upload) call these, so no other object's function of the same
// name can stand in for them.
#ifndef PELU_BUILDERS_H
#define PELU_BUILDERS_H

namespace pelu {

// "A" (internal) or "V" (downloaded) font text: InternalFont_TextOut and
// DownloadFont_TextOut.
int font_text_out(const char *prefix, const char *font, int x, int y,
                  int across, int down, int gap, const char *rotation,
                  const char *text);
// "AT": TrueTypeFont_TextOut.
int true_type_text_out(const char *font, int x, int y, int width, int height,
                       int gap, const char *rotation, const char *name,
                       int number, const char *text);
// "B": Bar.
int bar(const char *symbology, int x, int y, int narrow, int wide, int height,
        int rotation, int readable, const char *data);
// "W" and the data: Bar_QRcode.
int bar_qrcode(int x, int y, int mode, int type, const char *level, int mask,
               int module, int count, int rotation, const char *data);
// "Q" and the rows as they are: Qprint.
int upload_graphic(int x, int y, const unsigned char *data, int width,
                   int rows);

}  // namespace pelu

#endif  // PELU_BUILDERS_H
