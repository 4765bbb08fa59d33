#pragma once

#include "WindowMessages.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>

namespace extractor {

// The music window the extractor reports to.
inline constexpr const char* kMusicWindowClass = "TFormMain";
inline constexpr const char* kMusicWindowTitle = "korvidtunedrain";

inline constexpr uint32_t WM_COPYDATA = korvid::WM_COPYDATA;
// Posted when a probe finds the player's music database on the drive.
inline constexpr uint32_t MSG_MacPlayerFound = 0x0502;

// `dwData` codes of the extractor's WM_COPYDATA messages.
enum CopyDataCode : uintptr_t {
    CODE_ExtractTotal = 100,
    CODE_ExtractStep = 101,
    CODE_ExtractCompleted = 102,
};

// The copy-data record: `bytes` travel as the data, their size as the byte count.
struct CopyData {
    uintptr_t dwData = 0;
    QByteArray bytes;
};

// How the extractor reaches the music window: BusReport (BusReport.h) on the message bus, behind
// a PrintedReport that shows each message to a person; tests record them.
class ExtractorReport {
public:
    virtual ~ExtractorReport() = default;
    // Queues `message` at the music window and returns at once. False when no window took it.
    virtual bool post(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
    // Sends `message` and waits until the window has handled it; `data` is the copy-data record
    // of a WM_COPYDATA. False when no window took it.
    virtual bool send(uint32_t message, uintptr_t wParam, intptr_t lParam, const CopyData* data) = 0;
};

// Prints one line per message on `out` ("report: ..."), then hands it to `next` when there is one.
class PrintedReport : public ExtractorReport {
public:
    explicit PrintedReport(FILE* out, ExtractorReport* next = nullptr) : out_(out), next_(next) {}
    bool post(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    bool send(uint32_t message, uintptr_t wParam, intptr_t lParam, const CopyData* data) override;

private:
    FILE* out_;
    ExtractorReport* next_;
};

// The data of a text copy-data record: UTF-16 little-endian with its terminating zero.
QByteArray copyDataText(const QString& text);
// The text back from such data (up to the first zero unit).
QString copyDataTextOf(const QByteArray& bytes);

// Tells the music window that the probed drive holds a player's music database.
void reportPlayerFound(ExtractorReport& report);

// The progress and completion of one extraction run, as the music window expects them:
// code 100 with the total, code 101 with each step added to the progress, and code 102 at the
// end. The total is always 1000 and steps are whole tens of it (one per started percent), so a
// step text can never read like one of the connecter's one-digit statuses ("1" to "7") that the
// window matches before it looks at the code. The completion goes out exactly once: from
// finish() or, if the run ends any other way, from the destructor.
class ExtractionProgress {
public:
    static constexpr int kScale = 1000;

    explicit ExtractionProgress(ExtractorReport& report) : report_(report) {}
    ~ExtractionProgress();
    ExtractionProgress(const ExtractionProgress&) = delete;
    ExtractionProgress& operator=(const ExtractionProgress&) = delete;

    void begin(uint64_t totalBytes);
    void advance(uint64_t bytes);
    // Sends the completion: text "0" when the run succeeded, "-1" when it failed.
    void finish(bool ok);

private:
    void sendCode(uintptr_t code, const QString& text);

    ExtractorReport& report_;
    uint64_t total_ = 0;
    uint64_t done_ = 0;
    int reported_ = 0; // progress already sent, on the 0..kScale scale
    bool begun_ = false;
    bool finished_ = false;
};

} // namespace extractor
