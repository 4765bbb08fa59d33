#pragma once

// A private folder for one copy job, inside the folder the user chose: the job's files are
// written there under names of its own and moved to their planned names only when whole, so a
// file of the user's is never written over and a cut file never carries a real name. The
// folder goes at the job's end with whatever is left in it (only the job wrote there). A job
// that never ended (a crash, a kill) is remembered in the data folder, and the next start of
// the program removes its folder.
//
//     auto job = suite::JobFolder::create(chosen, QStringLiteral("tunedrain"), &error);
//     ... the connecter writes job->path() + "0" ... renameWithoutReplacing(...)
//     job.reset(); // removed

#include <QString>

#include <memory>

namespace suite {

class JobFolder {
public:
    // Makes ".<program>-XXXXXX" (mode 0700) inside `folder`; nothing, with the reason in
    // `error`, when it cannot be made.
    static std::unique_ptr<JobFolder> create(const QString& folder, const QString& program, QString* error);
    ~JobFolder();
    JobFolder(const JobFolder&) = delete;
    JobFolder& operator=(const JobFolder&) = delete;

    // The folder with its trailing '/'.
    QString path() const { return path_; }

    // Removes the folders that jobs of `program` left behind.
    static void removeLeftovers(const QString& program);

private:
    JobFolder(QString path, QString program) : path_(std::move(path)), program_(std::move(program)) {}

    QString path_;
    QString program_;
};

} // namespace suite
