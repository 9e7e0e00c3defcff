// SPDX-License-Identifier: MIT
#include "wave_report.h"

#include <cstdio>
#include <string_view>

#include "wave_header.h"

// Turns the header record into a readable report on standard output, with a table that gives
// format tags their names. wave_print_header reads the global record and passes its tag to
// wave_format_tag_name, which searches this table and falls back to the last row when nothing
// matches. That fallback works only while the "don't know" row stays last, so a compile-time check
// guards the order of the rows. A new tag needs a row at its place in ascending order and a
// matching change of FORMAT_TAG_NAME_COUNT.
constexpr FormatTagName format_tag_names[FORMAT_TAG_NAME_COUNT] = {
    {0x0000, "WAVE_FORMAT_UNKNOWN Microsoft"},
    {0x0001, "WAVE_FORMAT_PCM Microsoft"},
    {0x0002, "WAVE_FORMAT_ADPCM Microsoft"},
    {0x0003, "WAVE_FORMAT_IEEE_FLOAT"},
    {0x0004, "WAVE_FORMAT_VSELP codec for Windows CE"},
    {0x0005, "WAVE_FORMAT_IBM_CVSD"},
    {0x0006, "WAVE_FORMAT_ALAW"},
    {0x0007, "WAVE_FORMAT_MULAW"},
    {0x0010, "WAVE_FORMAT_OKI_ADPCM"},
    {0x0011, "WAVE_FORMAT_DVI_ADPCM Intel"},
    {0x0012, "WAVE_FORMAT_MEDIASPACE_ADPCM Videologic"},
    {0x0013, "WAVE_FORMAT_SIERRA_ADPCM"},
    {0x0014, "WAVE_FORMAT_G723_ADPCM"},
    {0x0015, "WAVE_FORMAT_DIGISTD DSP Solution"},
    {0x0016, "WAVE_FORMAT_DIGIFIX DSP Solution"},
    {0x0017, "WAVE_FORMAT_DIALOGIC_OKI_ADPCM"},
    {0x0018, "WAVE_FORMAT_MEDIAVISION_ADPCM"},
    {0x0019, "WAVE_FORMAT_CU_CODEC hp"},
    {0x0020, "WAVE_FORMAT_YAMAHA_ADPCM"},
    {0x0021, "WAVE_FORMAT_SONARC"},
    {0x0022, "WAVE_FORMAT_DSPGROUP_TRUESPEECH"},
    {0x0023, "WAVE_FORMAT_ECHOSC1"},
    {0x0024, "WAVE_FORMAT_AUDIOFILE_AF36"},
    {0x0025, "WAVE_FORMAT_APTX Audio Process Technology"},
    {0x0026, "WAVE_FORMAT_AF10 Virtual Music Inc"},
    {0x0027, "WAVE_FORMAT_PROSODY_1612 Aculab plc"},
    {0x0028, "WAVE_FORMAT_LRC Merging Technologies S.A."},
    {0x0029, "WAVE_FORMAT_DOLBY_AC2"},
    {0x0030, "WAVE_FORMAT_GSM610"},
    {0x0031, "WAVE_FORMAT_MSNAUDIO"},
    {0x0032, "WAVE_FORMAT_ANTEX_ADPCME"},
    {0x0033, "WAVE_FORMAT_ANTEX_ADPCME"},   // the same text as 0x0032: both tags print this name
    {0x0034, "WAVE_FORMAT_CONTROL_RES_VQLPC"},
    {0x0035, "WAVE_FORMAT_DIGIREAL DSP Solutions"},
    {0x0036, "WAVE_FORMAT_DIGIADPCM DSP Solutions"},
    {0x0037, "WAVE_FORMAT_CONTROL_RES_CR10"},
    {0x0038, "WAVE_FORMAT_NMS_VBXADPCM"},
    {0x0039, "WAVE_FORMAT_ROLAND_RDAC"},
    {0x003A, "WAVE_FORMAT_ECHOSC3"},
    {0x003B, "WAVE_FORMAT_ROCKWELL_ADPCM"},
    {0x003C, "WAVE_FORMAT_ROCKWELL_DIGITALK"},
    {0x003D, "WAVE_FORMAT_XEBEC"},
    {0x0040, "WAVE_FORMAT_G721_ADPCM"},
    {0x0041, "WAVE_FORMAT_G728_CELP"},
    {0x0042, "WAVE_FORMAT_MSG723 Microsoft"},
    {0x0050, "WAVE_FORMAT_MPEG"},
    {0x0052, "WAVE_FORMAT_RT24"},
    {0x0053, "WAVE_FORMAT_PAC"},
    {0x0055, "WAVE_FORMAT_MPEGLAYER3"},
    {0x0059, "WAVE_FORMAT_LUCENT_G723"},
    {0x0060, "WAVE_FORMAT_CIRRUS"},
    {0x0061, "WAVE_FORMAT_ESPCM"},
    {0x0062, "WAVE_FORMAT_VOXWARE"},
    {0x0063, "WAVE_FORMAT_CANOPUS_ATRAC"},
    {0x0064, "WAVE_FORMAT_G726_ADPCM"},
    {0x0065, "WAVE_FORMAT_G722_ADPCM"},
    {0x0066, "WAVE_FORMAT_DSAT"},
    {0x0067, "WAVE_FORMAT_DSAT_DISPLAY"},
    {0x0069, "WAVE_FORMAT_VOXWARE_BYTE_ALIGNED"},
    {0x0070, "WAVE_FORMAT_VOXWARE_AC8"},
    {0x0071, "WAVE_FORMAT_VOXWARE_AC10"},
    {0x0072, "WAVE_FORMAT_VOXWARE_AC16"},
    {0x0073, "WAVE_FORMAT_VOXWARE_AC20"},
    {0x0074, "WAVE_FORMAT_VOXWARE_RT24"},
    {0x0075, "WAVE_FORMAT_VOXWARE_RT29"},
    {0x0076, "WAVE_FORMAT_VOXWARE_RT29HW"},
    {0x0077, "WAVE_FORMAT_VOXWARE_VR12"},
    {0x0078, "WAVE_FORMAT_VOXWARE_VR18"},
    {0x0079, "WAVE_FORMAT_VOXWARE_TQ40"},
    {0x0080, "WAVE_FORMAT_SOFTSOUND"},
    {0x0081, "WAVE_FORMAT_VOXWARE_TQ60"},
    {0x0082, "WAVE_FORMAT_VOXWARE_MSRT24"},
    {0x0083, "WAVE_FORMAT_G729A"},
    {0x0084, "WAVE_FORMAT_MVI_MV12"},
    {0x0085, "WAVE_FORMAT_DF_G726"},
    {0x0086, "WAVE_FORMAT_DF_GSM610"},
    {0x0088, "WAVE_FORMAT_ISIAUDIO"},
    {0x0089, "WAVE_FORMAT_ONLIVE"},
    {0x0091, "WAVE_FORMAT_SBC24"},
    {0x0092, "WAVE_FORMAT_DOLBY_AC3_SPDIF"},
    {0x0097, "WAVE_FORMAT_ZYXEL_ADPCM"},
    {0x0098, "WAVE_FORMAT_PHILIPS_LPCBB"},
    {0x0099, "WAVE_FORMAT_PACKED Studer"},
    {0x0100, "WAVE_FORMAT_RHETOREX_ADPCM"},
    {0x0101, "WAVE_FORMAT_IRAT"},
    {0x0111, "WAVE_FORMAT_VIVO_G723"},
    {0x0112, "WAVE_FORMAT_VIVO_SIREN"},
    {0x0123, "WAVE_FORMAT_DIGITAL_G723"},
    {0x0200, "WAVE_FORMAT_CREATIVE_ADPCM"},
    {0x0202, "WAVE_FORMAT_CREATIVE_FASTSPEECH8"},
    {0x0203, "WAVE_FORMAT_CREATIVE_FASTSPEECH10"},
    {0x0220, "WAVE_FORMAT_QUARTERDECK"},
    {0x0300, "WAVE_FORMAT_FM_TOWNS_SND"},
    {0x0400, "WAVE_FORMAT_BTV_DIGITAL"},
    {0x0680, "WAVE_FORMAT_VME_VMPCM"},
    {0x1000, "WAVE_FORMAT_OLIADPCM"},
    {0x1002, "WAVE_FORMAT_OLICELP"},
    {0x1003, "WAVE_FORMAT_OLISBC"},
    {0x1004, "WAVE_FORMAT_OLIOPR"},
    {0x1100, "WAVE_FORMAT_LH_CODEC"},
    {0x1400, "WAVE_FORMAT_NORRIS"},
    {0x1401, "WAVE_FORMAT_ISIAudio"},
    {0x1500, "WAVE_FORMAT_SOUNDSPACE_MUSICOMPRESS"},
    {0x2000, "WAVE_FORMAT_DVM"},
    {0xFFFF, "don't know"},
};

namespace {

// Ascending by tag, with the fallback, 0xFFFF "don't know", last. A row too
// many does not compile; a row too few leaves a zero row at the end, which
// fails here.
constexpr bool table_is_ordered_with_the_fallback_last()
{
    // Starts at 1 because each row is compared with the one before it. The comparison is strict,
    // so a duplicate tag fails as well as a misplaced one; two rows for 0x0032 would stop the
    // build.
    for (int i = 1; i < FORMAT_TAG_NAME_COUNT; ++i)
        if (!(format_tag_names[i - 1].tag < format_tag_names[i].tag))
            return false;
    // The tag is tested before the name, so the name is looked at only in a row that carries
    // 0xFFFF. string_view compares the characters, where == on two pointers would compare
    // addresses, and it can do so at compile time.
    const FormatTagName& fallback = format_tag_names[FORMAT_TAG_NAME_COUNT - 1];
    return fallback.tag == 0xFFFF && std::string_view(fallback.name) == "don't know";
}
// The table is constexpr, so the check runs during the build and costs nothing at run time.
static_assert(table_is_ordered_with_the_fallback_last());

} // namespace

// Finds the name by exact match and never returns null: a tag without a row gets the fallback's
// name. The text has static storage, so the caller must not free it.
const char* wave_format_tag_name(std::int32_t tag)
{
    // A linear scan from the lowest tag. Tag 0x0055 passes the smaller rows and stops at
    // WAVE_FORMAT_MPEGLAYER3; 0x0068 matches neither 0x0067 nor 0x0069 and runs through to the
    // end.
    for (const FormatTagName& row : format_tag_names)
        if (row.tag == tag)
            return row.name;
    // Reached for unlisted tags, negative ones included, since the table's tags run from 0 to
    // 0xFFFF.
    return format_tag_names[FORMAT_TAG_NAME_COUNT - 1].name;
}

// The 32-bit fields print through %ld, the 16-bit ones through %d, all
// widened with their sign.
void wave_print_header()
{
    // The record is only read here, so fields that were never set print as 0 and no default is
    // filled in.
    const WaveHeader& h = wave_header;
    // std::int32_t need not be long, and %ld requires a long argument, hence the cast here and on
    // the other 32-bit fields.
    std::printf("Chunk size = %ld\n", static_cast<long>(h.riff_size));
    std::printf("Format chunk size = %ld\n", static_cast<long>(h.fmt_size));
    std::printf("Format tag is %d = ", h.format_tag);
    // Completes the line begun by the previous call. The 16-bit tag is widened with its sign, so a
    // stored 0xFFFF arrives as -1, matches no row and prints "don't know".
    std::printf("%s\n", wave_format_tag_name(h.format_tag));
    std::printf("Number of channels = %d\n", h.channels);
    std::printf("Sample rate = %ld\n", static_cast<long>(h.sample_rate));
    std::printf("Average bytes per second = %ld\n", static_cast<long>(h.avg_bytes_per_second));
    std::printf("BlockAlign = %d\n", h.block_align);
    // This is the stored number of bits, not whole bytes: a 12-bit setting prints 12, although
    // block_align counts one byte per sample for it.
    std::printf("Sample size = %d\n", h.bits_per_sample);
    std::printf("Data size = %ld\n", static_cast<long>(h.data_size));
}
