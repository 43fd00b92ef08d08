// The binary update container as a file: a 128-byte header whose SHA-256
// covers the header fields and the info text, the info text itself, and the
// image blobs back to back, each covered by the ImageHash of its section.
//
// Layout (integers unsigned 32-bit big-endian):
//   0    32  SHA-256 over bytes 32 .. 128 + info length
//   32   4   header version, 1
//   36   4   second word of the header version, 0
//   40   4   header length, 128
//   44   4   info length: length of the info text + 1
//   48   80  zero
//   128  info length: the info text and one NUL
//   then one blob per image section, ImageLength bytes each, in section order
//
// Operations report failure as false and leave the code in m_lastError.
#ifndef KELM_ZK_FW_UPDATE_FILE_HANDLER_H
#define KELM_ZK_FW_UPDATE_FILE_HANDLER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ZkFwHash.h"
#include "ZkFwUpdateInfo.h"

class ZkFwUpdateFileHandler {
public:
    enum Error : int32_t {
        kErrorOpenRead = -601,       // the container does not open for reading
        kErrorImageOpen = -602,      // the image file does not open
        kErrorOpenWrite = -603,      // the container does not open for writing
        kErrorSeek = -605,           // positioning at the first image failed
        kErrorImageSize = -606,      // the image file is empty or its size unknown
        kErrorRead = -607,           // the container is shorter than it announces
        kErrorImageRead = -608,      // the image file could not be read whole
        kErrorWrite = -609,          // a write was short
        kErrorNoInfo = -620,         // no info loaded
        kErrorImageIndex = -621,     // index beyond the images of the info
        kErrorMissingImage = -622,   // checkImages failed
        kErrorHeaderLength = -623,   // header length not 128
        kErrorHeaderVersion = -624,  // header version not 1
        kErrorInfoHash = -625,       // info hash mismatch
        kErrorImageHash = -626,      // image hash mismatch
        kErrorEmptyImage = -627,     // image length 0
        kErrorDamagedValue = -629,   // a text of the info that the info text cannot carry
    };
    static constexpr uint64_t kHeaderLength = 128;

    ZkFwUpdateFileHandler();
    ~ZkFwUpdateFileHandler();
    ZkFwUpdateFileHandler(const ZkFwUpdateFileHandler&) = delete;
    ZkFwUpdateFileHandler& operator=(const ZkFwUpdateFileHandler&) = delete;

    void clear();
    // Path, last error, info buffer, hash, lengths and info to empty.
    void clearInfo();
    // Releases every image array; no image slots remain.
    void clearImages();

    // Size of the file from its start to its end, -1 when a position cannot
    // be told. Leaves the file positioned at its end.
    static int64_t getFileSize(FILE* file);

    // Reads header and info of a container. A failed load leaves an empty
    // handler, except when the file does not open: then only the last error
    // changes.
    bool loadInfo(const std::string& path);
    // Reads every image of the container last loaded with loadInfo and checks
    // its hash. Images loaded before a failure stay.
    bool loadImages();
    // The image array, still owned by the handler, and its length; null and
    // 0 when the index is out of range or the image is not loaded.
    unsigned char* imageData(size_t index, size_t* size) const;
    // The image array and its length, handed to the caller (release with
    // delete[]); the slot becomes empty and the image's length 0. Null and 0
    // when the index is out of range.
    unsigned char* takeImageData(size_t index, size_t* size);
    // For writing: reads a whole file as image index and records its length,
    // hash and path in that image's section.
    bool loadImageFile(size_t index, const std::string& path);
    // Writes a complete container from the info and the image arrays. A
    // text of the info with a double quote, a '[', a line break or a zero
    // byte fails with -629 before anything is written.
    bool saveAll(const std::string& path);

    // Every image of the info has its array, a length and a controller type.
    bool checkImages() const;
    bool loadInfoBuffer(FILE* file);
    bool loadImageData(FILE* file, size_t index);
    bool saveInfoBuffer(FILE* file);
    bool saveImageData(FILE* file, size_t index);
    // Brings the image slots to the number of images: surplus arrays are
    // released, missing slots are null.
    void resizeImages();
    // New 32-byte arrays, released by the caller with delete[].
    unsigned char* getInfoBufferHash() const;
    static unsigned char* getImageHash(const unsigned char* data, size_t length);

    std::string m_filePath;
    int32_t m_lastError;
    std::vector<unsigned char> m_infoBuffer;
    std::vector<unsigned char*> m_imageData;
    ZkFwHash m_infoHash;
    uint64_t m_headerVersion;  // first word in the low half, second in the high half
    uint64_t m_headerLength;
    uint64_t m_infoLength;
    ZkFwUpdateInfo m_info;

private:
    bool fail(int32_t code);
};

#endif
