// Writes the program's finish sound: a short rising two-note chime, 16-bit
// mono PCM at 22050 Hz, faded in and out.
//   lunoq_finish_sound OUTPUT.wav
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Low byte first, as WAV requires: 22050 is 0x5622 and is written as 22 56. Higher bits are
// dropped by the casts.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

}  // namespace

// Exits with 2 for wrong arguments, 1 if the file cannot be written and 0 on success.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.wav\n", argv[0]);
    return 2;
  }
  constexpr int kRate = 22050;
  constexpr double kPi = 3.14159265358979323846;
  const double notes[2] = {880.0, 1318.5};  // A5, then E6
  // Multiplying first keeps the integer division exact: 3969 samples, or 0.18 seconds a note.
  const int noteSamples = kRate * 18 / 100;
  std::vector<int16_t> samples;
  for (double f : notes)
    for (int i = 0; i < noteSamples; ++i) {
      const double t = static_cast<double>(i) / kRate;
      // The fade-in reaches full level after 220.5 samples (10 ms), which avoids a click at each
      // note's start; the decay falls to about 0.0025 by its end.
      const double attack = std::min(1.0, i / (kRate * 0.01));
      const double decay = std::exp(-6.0 * i / noteSamples);
      const double v = std::sin(2 * kPi * f * t) + 0.3 * std::sin(4 * kPi * f * t);
      // The two sines sum to at most 1.3, so the peak stays below 11700 and fits 16 bits.
      samples.push_back(static_cast<int16_t>(v * attack * decay * 9000));
    }
  std::vector<uint8_t> wav;
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  for (char c : {'R', 'I', 'F', 'F'}) wav.push_back(static_cast<uint8_t>(c));
  // The size counts what follows this field: 4 bytes of "WAVE", 24 of format chunk, 8 of data
  // header, then the samples. Here that is 36 + 15876 = 15912.
  Put32(wav, 36 + dataBytes);
  for (char c : {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}) wav.push_back(static_cast<uint8_t>(c));
  Put32(wav, 16);
  Put16(wav, 1);
  Put16(wav, 1);
  Put32(wav, kRate);
  Put32(wav, kRate * 2);
  Put16(wav, 2);
  Put16(wav, 16);
  for (char c : {'d', 'a', 't', 'a'}) wav.push_back(static_cast<uint8_t>(c));
  Put32(wav, dataBytes);
  for (int16_t s : samples) Put16(wav, static_cast<uint16_t>(s));
  FILE* f = std::fopen(argv[1], "wb");
  if (!f) return 1;
  const bool ok = std::fwrite(wav.data(), 1, wav.size(), f) == wav.size();
  // fclose runs even after a short write, and its result counts because buffered data may only
  // fail to reach the disk then.
  return std::fclose(f) == 0 && ok ? 0 : 1;
}
