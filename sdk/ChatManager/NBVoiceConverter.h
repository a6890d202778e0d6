#pragma once
// Voice files between the recorder's WAV (8000 Hz, 16-bit, mono linear PCM) and AMR-NB in the
// single-channel file storage format (magic "#!AMR\n", then frames of one header byte and the
// speech bytes), frame by frame over the opencore-amr speech codec.
#include <cstdint>
#include <string>

class NBVoiceConverter {
public:
    // 1 when the file starts with "#!AMR\n", else 0.
    static int isAMRFile(const std::string& path);
    // 1 when the file starts with "ID3", else 0.
    static int isMP3File(const std::string& path);

    // 0 when at least one frame was converted, 1 otherwise. A conversion that converts nothing
    // leaves no destination file behind.
    static int amrToWav(const std::string& amrPath, const std::string& wavSavePath);
    static int wavToAmr(const std::string& wavPath, const std::string& amrSavePath);

    // The frame loops themselves, answering the number of frames written.
    static uint64_t decodeAMRFileToWAVEFile(const std::string& amrPath, const std::string& wavPath);
    static uint64_t encodeWAVEFileToAMRFile(const std::string& wavPath, const std::string& amrPath);

    static constexpr int kSamplesPerFrame = 160;  // 20 ms at 8000 Hz
    static constexpr int kWavHeaderSize = 48;
};
