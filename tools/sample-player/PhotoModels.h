#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <utility>

namespace sampleplayer {

// A player model: the thumbnail stores its software writes, by table mode.
struct PhotoModel {
    const char* name;
    const char* modelNumber; // as the model's SysInfo gives it
    QVector<int> modes;
    bool planar; // mode 1 kept in the planar 4:2:0 store
};

const PhotoModel* findPhotoModel(const QString& name);
QStringList photoModelNames();

// A mounted player of `model` below `root` with "Photo Library" (every image) and one album per
// entry of `albumSizes` holding that many images; every image has its original under
// Photos/Full Resolution. Pictures and store bytes go to disk as they are made, so that large
// libraries cost little memory. `pictures` above 0 makes only that many distinct pictures, which
// the images share in turn. Throws std::runtime_error on failure.
void writeModelPlayer(const QString& root, const PhotoModel& model, const QVector<int>& albumSizes,
                      uint32_t seed, int pictures = 0);

// Writes a photo library with an independent writer: `mountpoint`, the model number, JPEG files
// and albums (name, indexes into the files). Empty on success, else the writer's message.
using PeerPhotoWriter = QString (*)(const QString& mountpoint, const char* model, const QStringList& jpegs,
                                    const QVector<std::pair<QString, QVector<int>>>& albums);
// Set by the program when it is built with libgpod; null otherwise.
PeerPhotoWriter& peerPhotoWriter();

// The same albums and pictures written by the peer writer for the model; throws on failure.
void writePeerModelPlayer(const QString& root, const PhotoModel& model, const QVector<int>& albumSizes,
                          uint32_t seed);

// The photo command's options for these players, and their run once parsed.
QList<QCommandLineOption> photoModelOptions();
bool wantsPhotoModels(const QCommandLineParser& parser);
int runPhotoModels(const QCommandLineParser& parser);

} // namespace sampleplayer
