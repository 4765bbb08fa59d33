/*
 * Checks that a corrupted HFS+ image on an Apple partition map ends in an HfsError rather than a
 * crash or an endless loop. The suite builds one sample image once. Each case takes its own copy
 * through copy() and changes a few bytes located through ImageLayout and the big-endian helpers.
 * It then runs readEverything, which opens a DriveSession and reads every file's data fork. Each
 * case names the stage where the failure must occur and a piece of the expected error message.
 */
#include "MacImageFixture.h"

#include "DriveSession.h"
#include "HfsError.h"
#include "HfsVolume.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <functional>

using namespace extractor;
using namespace korvid::test;

namespace {

// Every damage is made to a fresh copy of one APM image of the sample player.
struct Damaged {
    QByteArray image;
    ImageLayout at;
    // The catalog file starts with its B-tree header node: a 14-byte node descriptor followed by
    // the header record, in which offset 10 holds the first leaf node and offset 2 the root node.
    uint32_t firstLeaf() const { return be32(image, at.catalog + 14 + 10); }
    uint32_t catalogRoot() const { return be32(image, at.catalog + 14 + 2); }
    // The offset of record `i` of catalog node `n`.
    qint64 catalogRecord(uint32_t n, int i) const {
        // A B-tree node ends with a table of 2-byte record offsets stored backwards, so record i's
        // offset sits at nodeSize - 2*(i+1). With a 4096-byte node, for example, record 0's offset
        // is at 4094 and record 1's at 4092.
        return at.catalogNode(n) + be16(image, at.catalogNode(n) + at.catalogNodeSize - 2 * (i + 1));
    }
    // Follows the forward link in the first four bytes of each node descriptor until a zero link
    // ends the leaf chain.
    uint32_t lastLeaf() const {
        uint32_t n = firstLeaf();
        while (be32(image, at.catalogNode(n)) != 0)
            n = be32(image, at.catalogNode(n));
        return n;
    }
};

class DamagedVolume : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Built once for the whole suite and never modified; each case changes only its own
        // Damaged copy.
        pristine_ = new QByteArray(readAll(writeMacImage(MacSample{60, 5, 4096, 120000})));
    }
    static void TearDownTestSuite() { delete pristine_; }

    // The layout is read from the pristine image, so its offsets describe the undamaged volume
    // even after a case cuts or alters the copy.
    Damaged copy() const { return Damaged{*pristine_, ImageLayout(*pristine_, 1 << 20)}; }

    static QByteArray* pristine_;
};
QByteArray* DamagedVolume::pristine_ = nullptr;

enum class Outcome { OpenFails, AFileFails, Works };

// Opens the drive and reads every file, as an extraction of everything would.
Outcome readEverything(const QByteArray& image, std::string* why) {
    // Errors while opening count as OpenFails, and the first error while reading a file returns
    // AFileFails at once. Only HfsError is caught, so any other exception escapes and fails the
    // test rather than matching an outcome.
    try {
        DriveSession s = DriveSession::open(std::make_unique<MemorySource>(image));
        for (const CatalogEntry& e : s.catalog.entries) {
            // Folders have no data fork to read.
            if (e.folder)
                continue;
            try {
                const Fork f = s.volume->fork(e.dataFork.data(), e.dataFork.size(), e.forkOwner);
                // The buffer holds the fork's whole logical size, so every byte is read, as a full
                // extraction would do.
                std::vector<uint8_t> bytes(size_t(f.logicalSize));
                s.volume->readFork(f, 0, bytes.data(), bytes.size());
            } catch (const HfsError& x) {
                *why = x.what();
                return Outcome::AFileFails;
            }
        }
        return Outcome::Works;
    } catch (const HfsError& x) {
        *why = x.what();
        return Outcome::OpenFails;
    }
}

struct DamageCase {
    const char* name;
    std::function<void(Damaged&)> damage;
    Outcome outcome;
    const char* says; // part of the error message
};

class Damages : public DamagedVolume, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(Damages, EndWithAnErrorInsteadOfACrashOrALoop) {
    Damaged d = copy();
    GetParam().damage(d);
    std::string why;
    EXPECT_EQ(readEverything(d.image, &why), GetParam().outcome) << why;
    // When the expected text is empty, find returns 0 and this check always passes.
    EXPECT_NE(why.find(GetParam().says), std::string::npos) << why;
}

// The offsets follow the HFS+ layout. In the catalog header record, 18 is the node size and 22 the
// total node count. In the volume header, 1024 bytes into the volume, 40 is the block size, 44 the
// total block count, and 272 the catalog fork: +4 is the low half of its logical size and +16 its
// first extent's start block. At 512+4 is the entry count of the first partition map entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, Damages,
    ::testing::Values(
        DamageCase{"cut_inside_the_catalog",
                   [](Damaged& d) { d.image.truncate(d.at.catalog + d.at.catalogNodeSize * 3 / 2); },
                   Outcome::OpenFails, "cut short"},
        DamageCase{"cut_before_the_volume", [](Damaged& d) { d.image.truncate(600 * 1024); },
                   Outcome::OpenFails, "no HFS+ partition"},
        DamageCase{"first_leaf_outside_the_tree",
                   [](Damaged& d) { setBe32(d.image, d.at.catalog + 14 + 10, 0x00FFFFFF); },
                   Outcome::OpenFails, "outside the tree"},
        DamageCase{"leaf_points_to_itself",
                   [](Damaged& d) { setBe32(d.image, d.at.catalogNode(d.firstLeaf()), d.firstLeaf()); },
                   Outcome::OpenFails, "comes back to node"},
        DamageCase{"last_leaf_points_to_the_first",
                   [](Damaged& d) { setBe32(d.image, d.at.catalogNode(d.lastLeaf()), d.firstLeaf()); },
                   Outcome::OpenFails, "comes back to node"},
        DamageCase{"leaf_chain_enters_an_index_node",
                   [](Damaged& d) { setBe32(d.image, d.at.catalogNode(d.firstLeaf()), d.catalogRoot()); },
                   Outcome::OpenFails, "is not a leaf"},
        DamageCase{"leaf_points_past_the_tree",
                   [](Damaged& d) { setBe32(d.image, d.at.catalogNode(d.firstLeaf()), 0xFFFFFFF0u); },
                   Outcome::OpenFails, "points to node"},
        DamageCase{"huge_record_count",
                   [](Damaged& d) { setBe16(d.image, d.at.catalogNode(d.firstLeaf()) + 10, 0xFFFF); },
                   Outcome::OpenFails, "claims 65535 records"},
        DamageCase{"record_offset_outside_the_node",
                   [](Damaged& d) {
                       const qint64 node = d.at.catalogNode(d.firstLeaf());
                       // Overwrites the offset of record 1, whose slot lies four bytes before the
                       // node's end.
                       setBe16(d.image, node + d.at.catalogNodeSize - 4, 0xFFF0);
                   },
                   Outcome::OpenFails, "outside the node"},
        DamageCase{"name_longer_than_its_key",
                   [](Damaged& d) { setBe16(d.image, d.catalogRecord(d.firstLeaf(), 0) + 6, 0x7FFF); },
                   Outcome::OpenFails, "does not fit its key"},
        DamageCase{"key_longer_than_its_record",
                   [](Damaged& d) { setBe16(d.image, d.catalogRecord(d.firstLeaf(), 1), 0xFFF0); },
                   Outcome::OpenFails, "longer than the record"},
        DamageCase{"huge_node_count",
                   [](Damaged& d) { setBe32(d.image, d.at.catalog + 14 + 22, 0xFFFFFFFFu); },
                   Outcome::OpenFails, "nodes but the file holds"},
        DamageCase{"bad_node_size", [](Damaged& d) { setBe16(d.image, d.at.catalog + 14 + 18, 0x1234); },
                   Outcome::OpenFails, "bad node size"},
        DamageCase{"catalog_extent_outside_the_volume",
                   [](Damaged& d) { setBe32(d.image, d.at.volume + 1024 + 272 + 16, 0xFFFFFF00u); },
                   Outcome::OpenFails, "outside the volume"},
        DamageCase{"catalog_larger_than_its_blocks",
                   [](Damaged& d) { setBe32(d.image, d.at.volume + 1024 + 272 + 4, 0x7FFFFFFFu); },
                   Outcome::OpenFails, "do not fit"},
        DamageCase{"huge_block_count",
                   [](Damaged& d) { setBe32(d.image, d.at.volume + 1024 + 44, 0xFFFFFFFFu); },
                   Outcome::OpenFails, "cut short"},
        DamageCase{"block_size_not_a_power_of_two",
                   [](Damaged& d) { setBe32(d.image, d.at.volume + 1024 + 40, 4097); }, Outcome::OpenFails,
                   "bad block size"},
        DamageCase{"huge_partition_map_count", [](Damaged& d) { setBe32(d.image, 512 + 4, 0xFFFFFFFFu); },
                   Outcome::Works, ""},
        DamageCase{"overflow_extents_do_not_continue",
                   [](Damaged& d) {
                       // The extents overflow file also starts with a header node whose record
                       // offset 10 names its first leaf.
                       const uint32_t leaf = be32(d.image, d.at.extents + 14 + 10);
                       const qint64 node = d.at.extentsNode(leaf);
                       const qint64 record = node + be16(d.image, node + d.at.extentsNodeSize - 2);
                       // In the key of that leaf's record 0, the start block lies at +8, after the
                       // key length, fork type, a pad byte and the file ID. Moving it one block
                       // forward means the overflow extents no longer continue where the fork's
                       // earlier extents end.
                       setBe32(d.image, record + 8, be32(d.image, record + 8) + 1);
                   },
                   Outcome::AFileFails, "overflow extents start at block"},
        DamageCase{"file_extent_outside_the_volume",
                   [](Damaged& d) {
                       // the last record of the first leaf holding files: find a file record
                       for (uint32_t n = d.firstLeaf(); n != 0; n = be32(d.image, d.at.catalogNode(n))) {
                           // The record count sits at offset 10 of the node descriptor.
                           const int records = be16(d.image, d.at.catalogNode(n) + 10);
                           for (int i = 0; i < records; ++i) {
                               const qint64 r = d.catalogRecord(n, i);
                               // The record's data follows the 2-byte key length and the key
                               // itself.
                               const qint64 data = r + 2 + be16(d.image, r);
                               // Type 2 is a file record, whose data fork descriptor is at 88; +20
                               // is the first extent's block count and +16 its start block. Only a
                               // file that owns blocks has its extent moved outside the volume.
                               if (be16(d.image, data) == 2 && be32(d.image, data + 88 + 20) > 0) {
                                   setBe32(d.image, data + 88 + 16, 0xFFFFFFF0u);
                                   return;
                               }
                           }
                       }
                   },
                   Outcome::AFileFails, "outside the volume"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
