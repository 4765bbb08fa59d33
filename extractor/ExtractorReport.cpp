/*
 * Logs each message that PrintedReport passes along and forwards it down the chain. Also encodes
 * copy-data text as UTF-16 little-endian and runs the progress protocol of ExtractionProgress. A
 * run calls begin once and then advance for each copied piece. Each advance turns the bytes done
 * into a whole percent, scales it to 0..1000 and sends only the rise as code 101. finish, or the
 * destructor when finish never ran, sends the single code 102.
 */
#include "ExtractorReport.h"

namespace extractor {

bool PrintedReport::post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    std::fprintf(out_, "report: post 0x%04X wParam=%llu lParam=%lld to %s \"%s\"\n", message,
                 static_cast<unsigned long long>(wParam), static_cast<long long>(lParam), kMusicWindowClass,
                 kMusicWindowTitle);
    std::fflush(out_);
    // With no next report, the result is false, as if no window took the message.
    return next_ ? next_->post(message, wParam, lParam) : false;
}

bool PrintedReport::send(uint32_t message, uintptr_t wParam, intptr_t lParam, const CopyData* data) {
    if (message == WM_COPYDATA && data)
        std::fprintf(out_, "report: send WM_COPYDATA code %llu text \"%s\" (%lld bytes) to %s \"%s\"\n",
                     static_cast<unsigned long long>(data->dwData), qPrintable(copyDataTextOf(data->bytes)),
                     static_cast<long long>(data->bytes.size()), kMusicWindowClass, kMusicWindowTitle);
    else
        std::fprintf(out_, "report: send 0x%04X wParam=%llu lParam=%lld to %s \"%s\"\n", message,
                     static_cast<unsigned long long>(wParam), static_cast<long long>(lParam),
                     kMusicWindowClass, kMusicWindowTitle);
    std::fflush(out_);
    return next_ ? next_->send(message, wParam, lParam, data) : false;
}

QByteArray copyDataText(const QString& text) {
    QByteArray b;
    b.reserve((text.size() + 1) * 2);
    for (QChar c : text) {
        // Low byte first, then high: 'A' (0x0041) becomes the bytes 41 00.
        b.append(char(c.unicode() & 0xFF));
        b.append(char(c.unicode() >> 8));
    }
    // Two zero bytes form the UTF-16 terminator that the record carries.
    b.append(2, '\0');
    return b;
}

QString copyDataTextOf(const QByteArray& bytes) {
    QString s;
    // The bound i + 1 < size drops a trailing odd byte.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t u = char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
        if (u == 0)
            break;
        s += QChar(u);
    }
    return s;
}

void reportPlayerFound(ExtractorReport& report) {
    report.post(MSG_MacPlayerFound, 0, 0);
}

ExtractionProgress::~ExtractionProgress() {
    // Covers returns and exceptions that leave before finish, so a completion always goes out
    // once.
    if (!finished_)
        finish(false);
}

void ExtractionProgress::sendCode(uintptr_t code, const QString& text) {
    const CopyData data{code, copyDataText(text)};
    report_.send(WM_COPYDATA, 0, 0, &data);
}

void ExtractionProgress::begin(uint64_t totalBytes) {
    total_ = totalBytes;
    done_ = 0;
    reported_ = 0;
    begun_ = true;
    sendCode(CODE_ExtractTotal, QString::number(kScale));
}

void ExtractionProgress::advance(uint64_t bytes) {
    if (!begun_ || finished_)
        return;
    // Clamped to total_, so more bytes than announced never push past 100 percent.
    done_ = std::min(total_, done_ + bytes);
    const int percent = total_ == 0 ? 100 : int(done_ * 100 / total_);
    // The whole percent times 10. For example, 0.5% of the bytes gives 0 and 37.9% gives 370, so
    // every value is a whole ten.
    const int value = percent * (kScale / 100);
    // Only rises are sent, as the difference: going from 370 to 420 sends "50".
    if (value > reported_) {
        sendCode(CODE_ExtractStep, QString::number(value - reported_));
        reported_ = value;
    }
}

void ExtractionProgress::finish(bool ok) {
    if (finished_)
        return;
    finished_ = true;
    sendCode(CODE_ExtractCompleted, ok ? QStringLiteral("0") : QStringLiteral("-1"));
}

} // namespace extractor
