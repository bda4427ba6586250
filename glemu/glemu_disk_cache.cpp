// Qarn compression of the emulation's textures, their mip chain, and the
// cache files named after a hash of the image. A cache file is trusted for
// nothing: every field must fit the texture asked for, else it is a miss.
#include "glemu/glemu_disk_cache.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "glemu/glemu_residency.h"
#include "glemu/src/glemu_qarn_encoder.h"
#include "glemu/glemu_state.h"
#include "glemu/glemu_tex_images.h"

namespace {

// Compresses a texture into Qarn blocks and keeps the result on disk under a name computed from
// its texels. QarnCompressTexture encodes level 0, lets QarnCompressMipChain halve and encode the
// lower levels behind it, then passes the blocks to TexCacheWrite. TexCacheRead goes the other
// way: it computes the same name, checks the header against the texture asked for and returns the
// stored blocks. Both sides must therefore be given the same level 0 texels, size and alpha
// choice. Failures on disk are silent; a read then gives null and a write leaves no new file.
const char NameAlphabet[] = "0123456789abcdefghijklmnopqrstuvwzyz_-!#$%";
static_assert(sizeof(NameAlphabet) - 1 == 42);

// Fields of the 108-byte description as the cache file stores them.
enum : uint32_t {
    DescSize = 0,
    DescFlags = 4,
    DescHeight = 8,
    DescWidth = 12,
    DescMipMapCount = 24,
    DescSurface = 36,
    DescFormatSize = 72,
    DescFormatFlags = 76,
    DescFourCC = 80,
    DescBitCount = 84,
    DescBytes = 108,
    // The blocks start at 4 + 108 + 4 = 116: a leading word, the description, then the 32-bit byte
    // count of the blocks.
    FileData = 4 + DescBytes + 4,
};
static_assert(uint32_t(FileData) == uint32_t(GLemuCacheHeaderBytes));

void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Lowest byte first whatever the host's order, matching PutU32. The casts come before the shifts
// because a byte of 0x80 or more shifted by 24 would not fit a signed int.
uint32_t GetU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The description field by field, its surface pointer written as 0 so no
// file ever holds an address.
void StoreDescription(const QarnSurfaceDesc& d, uint32_t levels, uint8_t* out) {
    // Word i lands at byte 4 * i, so the order must match the Desc offsets: levels is word 6, byte
    // 24. It replaces the encoder's own count, since the encoder sees one level at a time.
    const uint32_t words[27] = {
        d.dwSize, d.dwFlags, d.dwHeight, d.dwWidth, static_cast<uint32_t>(d.lPitch), d.dwBackBufferCount, levels,
        d.dwAlphaBitDepth, d.dwReserved, 0,
        d.ddckCKDestOverlay.dwColorSpaceLowValue, d.ddckCKDestOverlay.dwColorSpaceHighValue,
        d.ddckCKDestBlt.dwColorSpaceLowValue, d.ddckCKDestBlt.dwColorSpaceHighValue,
        d.ddckCKSrcOverlay.dwColorSpaceLowValue, d.ddckCKSrcOverlay.dwColorSpaceHighValue,
        d.ddckCKSrcBlt.dwColorSpaceLowValue, d.ddckCKSrcBlt.dwColorSpaceHighValue,
        d.ddpfPixelFormat.dwSize, d.ddpfPixelFormat.dwFlags, d.ddpfPixelFormat.dwFourCC,
        d.ddpfPixelFormat.dwRGBBitCount, d.ddpfPixelFormat.dwRBitMask, d.ddpfPixelFormat.dwGBitMask,
        d.ddpfPixelFormat.dwBBitMask, d.ddpfPixelFormat.dwRGBAlphaBitMask, d.ddsCaps.dwCaps};
    for (uint32_t i = 0; i < 27; ++i) PutU32(out + 4 * i, words[i]);
}

bool CachePath(const uint32_t* texels, uint32_t width, uint32_t height, bool alpha, char* path, size_t size) {
    char directory[1024];
    if (!GLemuCacheDirectory(directory, sizeof directory)) return false;
    char name[GLemuCacheNameLength];
    TexCacheMakeName(texels, width, height, alpha, name);
    // The name has eight characters and no terminating zero, hence the precision in the format.
    // snprintf returns the length it wanted, so n >= size means a cut path, which is refused.
    const int n = std::snprintf(path, size, "%s/%.8s.ZRK", directory, name);
    return n > 0 && size_t(n) < size;
}

// Reads exactly bytes or fails.
bool ReadExact(int fd, uint8_t* out, size_t bytes) {
    while (bytes > 0) {
        // read may deliver fewer bytes than asked, so the loop carries on from where it stopped. A
        // return of 0 is the end of the file and counts as failure.
        const ssize_t got = ::read(fd, out, bytes);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        bytes -= size_t(got);
    }
    return true;
}

bool WriteExact(int fd, const uint8_t* data, size_t bytes) {
    while (bytes > 0) {
        const ssize_t put = ::write(fd, data, bytes);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data += put;
        bytes -= size_t(put);
    }
    return true;
}

// The level count and data size of a header, checked against the texture
// asked for; false for anything that does not fit.
bool HeaderFits(const uint8_t* header, uint32_t width, uint32_t height, bool alpha, uint32_t* levels,
                uint32_t* bytes) {
    const uint8_t* d = header + 4;
    const uint32_t count = GetU32(d + DescMipMapCount);
    // Different textures can share a name, so the sizes are compared exactly. The bit count field
    // holds the alpha flag, 0 or 2, not a depth. StoreDescription copies these fields from the
    // encoder's output, so a change there turns every file into a miss.
    if (GetU32(d + DescSize) != DescBytes || GetU32(d + DescFlags) != 0x1806 || GetU32(d + DescHeight) != height ||
        GetU32(d + DescWidth) != width || GetU32(d + DescFormatSize) != 32 || GetU32(d + DescFormatFlags) != 4 ||
        GetU32(d + DescFourCC) != 0x12345678u ||
        GetU32(d + DescBitCount) != (alpha ? uint32_t(GLemuQarnOneBitAlpha) : uint32_t(GLemuQarnOpaque)) ||
        count < 1 || count > GLemuFullLevels(width, height))
        return false;
    // Computed only after count is known to be in range. The stored size has 32 bits, so equality
    // also proves that the narrowing below loses nothing.
    const uint64_t expected = GLemuQarnChainBytes(width, height, count);
    if (GetU32(header + 4 + DescBytes) != expected) return false;
    *levels = count;
    *bytes = static_cast<uint32_t>(expected);
    return true;
}

}  // namespace

bool GLemuCacheDirectory(char* path, uint32_t size) {
    const char* base = std::getenv("XDG_CACHE_HOME");
    const char* suffix = "/vorak";
    // A relative or empty XDG_CACHE_HOME is passed over in favour of HOME; a relative HOME gives
    // no directory at all.
    if (!base || base[0] != '/') {
        base = std::getenv("HOME");
        suffix = "/.cache/vorak";
        if (!base || base[0] != '/') return false;
    }
    const int n = std::snprintf(path, size, "%s%s", base, suffix);
    return n > 0 && uint32_t(n) < size;
}

// For /a/b/vorak this makes /a, /a/b and /a/b/vorak. The scan starts behind the first slash, so
// the path is never cut to an empty string. A directory that exists already just makes mkdir fail.
void GLemuMakeCacheDirectory() {
    char path[1024];
    if (!GLemuCacheDirectory(path, sizeof path)) return;
    // Each parent in turn; only the user may look in.
    for (char* p = path + 1; *p; ++p)
        if (*p == '/') {
            *p = '\0';
            ::mkdir(path, 0700);
            *p = '/';
        }
    ::mkdir(path, 0700);
}

// Two characters for the size, six for the texels; name gets no terminating zero. A side of 256
// gives k = 9, so '9' when opaque and 'j' with alpha. Sides 256 to 511 share a k, and 'b' stands
// for both an opaque 1024 and an alpha side of 1; HeaderFits tells such cases apart.
void TexCacheMakeName(const uint32_t* texels, uint32_t width, uint32_t height, bool alpha, char* name) {
    const uint32_t sizes[2] = {width, height};
    for (int i = 0; i < 2; ++i) {
        uint32_t k = 1;
        for (uint32_t s = sizes[i]; s > 1; s /= 2) ++k;
        name[i] = NameAlphabet[(alpha ? 10 : 0) + k];
    }
    uint32_t h = 0, prev = 0xF4523412u;
    const uint64_t count = uint64_t(width) * height;
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t t = texels[i];
        // A 1 x 1 opaque image with the texel 0x11 gives 0x11 ^ 0x110 = 0x101 = 257, hence the
        // digits 5 and 6 and the name 11560000. Any change to this arithmetic orphans the files
        // already written.
        h = (h + t) ^ (t << 4);
        if (prev == t) ++h;
        prev = t;
    }
    // Base 42, lowest digit first. Six digits hold the whole hash, as 42^6 is about 5.49 billion
    // and 2^32 about 4.29 billion.
    for (int i = 0; i < 6; ++i) {
        name[2 + i] = NameAlphabet[h % 42];
        h /= 42;
    }
}

uint8_t* TexCacheRead(const uint32_t* texels, uint32_t width, uint32_t height, bool alpha, uint32_t* levels) {
    char path[1100];
    if (!texels || !levels || width < 1 || height < 1 || width > uint32_t(GLemuMaxTextureSize) ||
        height > uint32_t(GLemuMaxTextureSize) || !CachePath(texels, width, height, alpha, path, sizeof path))
        return nullptr;
    // Never through a link, never blocking on something that is not a file.
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    uint8_t* data = nullptr;
    uint8_t header[FileData];
    uint32_t count = 0, bytes = 0;
    struct stat info;
    // The order matters: the header is read only from a regular file, and memory is taken only
    // once the header, the texture and the file's real size agree. The sum is in 64 bits so it
    // cannot wrap.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ReadExact(fd, header, sizeof header) &&
        HeaderFits(header, width, height, alpha, &count, &bytes) &&
        uint64_t(info.st_size) == uint64_t(FileData) + bytes) {
        data = static_cast<uint8_t*>(GLemuAlloc(bytes));
        uint8_t extra;
        // Exactly the data: a short file or one with more behind it is a miss.
        if (data && (!ReadExact(fd, data, bytes) || ::read(fd, &extra, 1) != 0)) {
            GLemuFree(data);
            data = nullptr;
        }
    }
    ::close(fd);
    // On a miss the caller's level count stays as it was.
    if (data) *levels = count;
    return data;
}

void TexCacheWrite(const uint32_t* texels, uint32_t width, uint32_t height, bool alpha, uint32_t levels,
                   const QarnSurfaceDesc* output, const uint8_t* data, uint32_t bytes) {
    char path[1100], temporary[1200];
    // The directory has to exist by now, see GLemuMakeCacheDirectory; otherwise mkstemp fails and
    // nothing is stored.
    if (!texels || !output || !data || !CachePath(texels, width, height, alpha, path, sizeof path)) return;
    if (std::snprintf(temporary, sizeof temporary, "%s.XXXXXX", path) >= int(sizeof temporary)) return;
    // Created exclusively (never an existing file or link), then renamed into place.
    const int fd = ::mkstemp(temporary);
    if (fd < 0) return;
    uint8_t header[FileData];
    PutU32(header, 0);
    StoreDescription(*output, levels, header + 4);
    PutU32(header + 4 + DescBytes, bytes);
    const bool written = WriteExact(fd, header, sizeof header) && WriteExact(fd, data, bytes);
    // close stands first so the descriptor is released even after a failed write, and because it
    // can report a late write error. The rename swaps the whole file in at once, so a reader finds
    // the old file or the complete new one. Any failure falls through to remove the temporary.
    if (::close(fd) == 0 && written && ::rename(temporary, path) == 0) return;
    ::unlink(temporary);
}

uint64_t QarnCompressedSize(const QarnSurfaceDesc* description, uint32_t flags) {
    // A partly covered block counts in full: 5 x 4 texels need 2 x 1 blocks, 16 bytes at 8 each.
    // The one-bit-alpha flag 2 lies outside the mask and keeps the 8-byte size.
    const uint64_t blocks = (uint64_t(description->dwWidth) + 3) / 4 * ((uint64_t(description->dwHeight) + 3) / 4);
    return ((flags & 0xFF00) ? 16 : 8) * blocks;
}

void BoxFilterHalve(const uint32_t* source, uint32_t* destination, uint32_t width, uint32_t height) {
    const uint32_t w = (width + 1) / 2, h = (height + 1) / 2;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // The texels of the 2 x 2 square that lie inside the image.
            const uint32_t x1 = 2 * x + 1 < width ? 2 * x + 1 : 2 * x, y1 = 2 * y + 1 < height ? 2 * y + 1 : 2 * y;
            // 4 inside the image, 2 on an odd last column or row, 1 in an odd corner. With width
            // 5, x = 2 has x1 = 4, the same column again.
            const uint32_t count = (x1 - 2 * x + 1) * (y1 - 2 * y + 1);
            const uint32_t texels[4] = {source[size_t(2 * y) * width + 2 * x], source[size_t(2 * y) * width + x1],
                                        source[size_t(y1) * width + 2 * x], source[size_t(y1) * width + x1]};
            uint32_t out = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                uint32_t sum = 0;
                // With two texels, entries 0 and 3 are the distinct pair whether they lie side by
                // side or one above the other. Channels are summed apart so none carries into the
                // next; 255, 255, 255 and 254 give 1019 / 4 = 254.
                if (count == 4)
                    for (uint32_t t : texels) sum += (t >> shift) & 0xFF;
                else if (count == 2)
                    sum = ((texels[0] >> shift) & 0xFF) + ((texels[3] >> shift) & 0xFF);
                else
                    sum = (texels[0] >> shift) & 0xFF;
                out |= (sum / count) << shift;
            }
            destination[size_t(y) * w + x] = out;
        }
}

namespace {

QarnSurfaceDesc SourceDescription(const void* texels, uint32_t width, uint32_t height, int32_t pitch, bool paletted) {
    QarnSurfaceDesc d = {};
    d.dwSize = DescBytes;
    d.dwFlags = 0x180e;
    d.dwHeight = height;
    d.dwWidth = width;
    d.lPitch = pitch;
    d.dwMipMapCount = 1;
    d.lpSurface = const_cast<void*>(texels);
    d.ddpfPixelFormat.dwSize = 32;
    if (paletted) {
        d.ddpfPixelFormat.dwFlags = 0x60;
        d.ddpfPixelFormat.dwRGBBitCount = 8;
    } else {
        d.ddpfPixelFormat.dwFlags = 0x41;
        d.ddpfPixelFormat.dwRGBBitCount = 32;
        d.ddpfPixelFormat.dwRBitMask = 0xFF;
        d.ddpfPixelFormat.dwGBitMask = 0xFF00;
        d.ddpfPixelFormat.dwBBitMask = 0xFF0000;
        d.ddpfPixelFormat.dwRGBAlphaBitMask = 0xFF000000u;
    }
    return d;
}

bool Encode(const void* texels, uint32_t width, uint32_t height, int32_t pitch, bool paletted, uint8_t* out,
            uint32_t flags, QarnSurfaceDesc* output) {
    const QarnSurfaceDesc source = SourceDescription(texels, width, height, pitch, paletted);
    *output = {};
    output->dwSize = DescBytes;
    // The threshold is set outside the encode call, so it has to come first.
    if (flags == GLemuQarnOneBitAlpha) QarnSetAlphaThreshold(GLemuQarnAlphaThreshold);
    return QarnEncodeImage(&source, paletted ? GLemuTextures.SharedPalette : nullptr, output, out, flags,
                           QarnGLemuWeights);
}

}  // namespace

// Space for the whole chain must be available at out; level 0 is skipped over, not written. The
// rows of texels must be packed, width words each. With one level the work size is 0, for which
// GLemuAlloc still returns a block, and the result is the size of level 0.
uint32_t QarnCompressMipChain(const uint32_t* texels, uint8_t* out, uint32_t width, uint32_t height, uint32_t levels,
                              uint32_t flags) {
    // Every reduced level, one after another.
    uint64_t workTexels = 0;
    // GLemuLevelSize must agree with the repeated (width + 1) / 2 below, or the reduced levels
    // would overrun work.
    for (uint32_t l = 1; l < levels; ++l) workTexels += uint64_t(GLemuLevelSize(width, l)) * GLemuLevelSize(height, l);
    if (workTexels * 4 > 0x40000000u) return 0;
    auto* work = static_cast<uint32_t*>(GLemuAlloc(static_cast<uint32_t>(workTexels * 4)));
    if (!work) return 0;
    const uint32_t* source = texels;
    uint32_t* reduced = work;
    uint8_t* at = out;
    bool encoded = true;
    for (uint32_t l = 1; l < levels && encoded; ++l) {
        BoxFilterHalve(source, reduced, width, height);
        // Steps over the level just finished, so it must run before width and height are halved.
        at += GLemuQarnChainBytes(width, height, 1);
        width = (width + 1) / 2;
        height = (height + 1) / 2;
        QarnSurfaceDesc output;
        encoded = Encode(reduced, width, height, int32_t(width * 4), false, at, flags, &output);
        // Each level is reduced from the one before, not from the full image, so work has to live
        // until the loop ends.
        source = reduced;
        reduced += size_t(width) * height;
    }
    GLemuFree(work);
    if (!encoded) return 0;
    // at points to the start of the last level, whose size width and height now hold.
    return static_cast<uint32_t>(at + GLemuQarnChainBytes(width, height, 1) - out);
}

uint8_t* QarnCompressTexture(const void* texels, uint32_t width, uint32_t height, uint32_t* levels,
                             float bytesPerTexel, bool alpha, bool paletted) {
    if (!texels || !levels || width < 1 || height < 1) return nullptr;
    // Palette indices cannot be averaged as colour channels, so there are no lower levels.
    if (paletted) *levels = 1;
    const uint64_t size = GLemuQarnChainBytes(width, height, *levels);
    if (size > 0x40000000u) return nullptr;
    auto* out = static_cast<uint8_t*>(GLemuAlloc(static_cast<uint32_t>(size)));
    if (!out) return nullptr;
    const uint32_t flags = alpha ? uint32_t(GLemuQarnOneBitAlpha) : uint32_t(GLemuQarnOpaque);
    QarnSurfaceDesc output;
    bool encoded = Encode(texels, width, height, GLemuPitch(width, bytesPerTexel), paletted, out, flags, &output);
    // Lower levels keep level 0's alpha form, so cut-outs stay cut out.
    if (encoded && *levels > 1)
        encoded = QarnCompressMipChain(static_cast<const uint32_t*>(texels), out, width, height, *levels, flags) ==
                  size;
    if (!encoded) {
        GLemuFree(out);
        return nullptr;
    }
    // Paletted images stay out of the cache: the name is hashed from 32-bit words, and one-byte
    // texels would be read past their end.
    if (GLemuState.Options.QarnDiskCache && !paletted)
        TexCacheWrite(static_cast<const uint32_t*>(texels), width, height, alpha, *levels, &output, out,
                      static_cast<uint32_t>(size));
    return out;
}
