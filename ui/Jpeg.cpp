#include "ui/Jpeg.h"

#include <QFile>

#include <csetjmp>
#include <cstdio>
#include <mutex>

#include <jpeglib.h>

namespace {

// Far beyond the pictures of the program; a damaged header that claims more
// would have us allocate gigabytes.
constexpr unsigned long PixelsMax = 32UL * 1024 * 1024;

// libjpeg ends the process on an error unless its manager jumps back here.
struct GestionErreur {
    jpeg_error_mgr base;
    std::jmp_buf saut;
};

[[noreturn]] void Abandonner(j_common_ptr info) {
    std::longjmp(reinterpret_cast<GestionErreur*>(info->err)->saut, 1);
}

// A warning means damaged data (a file cut short is completed with grey by
// libjpeg): the picture is refused rather than shown half drawn.
void Message(j_common_ptr info, int niveau) {
    if (niveau < 0)
        Abandonner(info);
}

void Silence(j_common_ptr) {}

// Kept apart from DecoderJpeg so that no object with a destructor lives in
// the frame that longjmp returns to; the image is the caller's.
bool Decompresser(const QByteArray& octets, QImage* image) {
    jpeg_decompress_struct info = {}; // so that a failed creation leaves nothing to free
    GestionErreur erreur;
    info.err = jpeg_std_error(&erreur.base);
    erreur.base.error_exit = Abandonner;
    erreur.base.emit_message = Message;
    erreur.base.output_message = Silence;
    if (setjmp(erreur.saut) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(octets.constData()),
                 static_cast<unsigned long>(octets.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    if (static_cast<unsigned long>(info.image_width) * info.image_height > PixelsMax) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    *image = QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height),
                    QImage::Format_RGB888);
    if (image->isNull() || info.output_components != 3) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW ligne = image->scanLine(static_cast<int>(info.output_scanline));
        jpeg_read_scanlines(&info, &ligne, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace

QImage DecoderJpeg(const QByteArray& octets) {
    if (octets.isEmpty())
        return QImage();
    QImage image;
    if (!Decompresser(octets, &image))
        return QImage();
    return image;
}

QImage ImageProgramme() {
    // The resources of a static library are registered by hand.
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(tavelo); });
    QFile fichier(QStringLiteral(":/about.jpg"));
    if (!fichier.open(QIODevice::ReadOnly))
        return QImage();
    return DecoderJpeg(fichier.readAll());
}
