// The command builders inside the library. The exported names are thin
// skins over these, and the library's own callers (the short forms, the
// text-out upload) call these, so no other object's function of the same
// name can stand in for them.
#ifndef PELU_BUILDERS_H
#define PELU_BUILDERS_H

namespace pelu {

// "A" (internal) or "V" (downloaded) font text: InternalFont_TextOut and
// DownloadFont_TextOut.
int font_text_out(const char *prefix, const char *s1, int n2, int n3, int n4,
                  int n5, int n6, const char *s7, const char *s8);
// "AT": TrueTypeFont_TextOut.
int true_type_text_out(const char *s1, int n2, int n3, int n4, int n5, int n6,
                       const char *s7, const char *s8, int n9, const char *s10);
// "B": Bar.
int bar(const char *s1, int n2, int n3, int n4, int n5, int n6, int n7, int n8,
        const char *s9);
// "W" and the data: Bar_QRcode.
int bar_qrcode(int n1, int n2, int n3, int n4, const char *s5, int n6, int n7,
               int count, int n9, const char *data);
// "Q" and the rows as they are: Qprint.
int upload_graphic(int x, int y, const unsigned char *data, int width,
                   int rows);

}  // namespace pelu

#endif  // PELU_BUILDERS_H
