#pragma once
// H.264 samples as a QuickTime file holds them: NAL units each behind a big-endian length of the
// size the sample description (avcC) gives, with the sequence and picture parameter sets kept in
// that description rather than in the samples.
//
// A flattened movie joins the source's samples with pictures encoded anew, whose parameter sets
// differ from the source's. Each encoded run carries its own sets in its samples, so the
// source's are put back in-band at the start of every copied group: whichever keyframe a
// reader starts or seeks to, the sets in force are the ones its pictures were coded with.

#include "FfmpegHandles.h"

#include <string>

namespace media {

// The bytes before each NAL unit in this stream's samples; 0 where its description is no avcC
// (units behind start codes).
int avcLengthBytes(const AVCodecParameters& codec);

// Every parameter set of the stream's avcC, each behind a length of avcLengthBytes(): a prefix
// for a sample. Empty where the description holds none or is damaged.
std::string inBandParameterSets(const AVCodecParameters& codec);

// True when no picture refers to this sample's: every slice of it has a nal_ref_idc of 0, so a
// decoder that is not to show it may leave it out. False for units behind start codes.
bool isDisposable(const AVPacket& packet, int lengthBytes);

// Puts bytes (whole length-prefixed units) in front of a packet's data, keeping its other fields.
// False when memory runs out.
bool prependToPacket(AVPacket& packet, const std::string& bytes);

// Rewrites a packet of units behind start codes (as encoders give them) into units behind
// lengths of this many bytes. False when memory runs out or a unit is too long for the length.
bool toLengthPrefixed(AVPacket& packet, int lengthBytes);

} // namespace media
