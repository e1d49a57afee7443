/*
 * Builds the "mappings" group for one JavaScript line, each ending with ';'. An unmapped line gets
 * a one-field group, and a mapped line gets four fields, with an optional one-field segment in
 * front. encode_one_mapping turns a source file and line into deltas against the previous
 * successful mapping, kept in lastgloballinenum_ and lastglobalfilenum_. Every group written, of
 * either kind, raises dummylastline_ by one, so calls must come in the order the groups go into
 * the text.
 */
#include "encoder/mapping_encoder.h"

#include "bytes/attributes.h"
#include "encoder/base64_vlq.h"
#include "text/failure.h"

namespace orvelle {

// The record's fileindex is set on every lookup, so a new record carries its index from the first
// call.
Tfilemappings& MappingEncoder::get_file_offset(std::string_view filename, std::int32_t& fileindex) {
  fileindex = filelist_.IndexOf(filename);
  if (fileindex == -1) {
    if (logging_) {
      log_ << "adding source file: " << filename;
      log_.EndLine();
    }
    fileindex = filelist_.Add(filename);
  }
  Tfilemappings& record = filelist_.Get(fileindex);
  record.fileindex = fileindex;
  return record;
}

int MappingEncoder::write_one_null(std::int32_t jsposn, char* text) {
  // The single field is jsposn minus dummylastline_. dummylastline_ rises only after the field is
  // encoded, so a throw leaves it unchanged.
  int n = EncodeBase64VLQ(CheckedSub(jsposn, dummylastline_), text);
  text[n++] = ';';
  dummylastline_ = CheckedAdd(dummylastline_, 1);
  return n;
}

MappingGroup MappingEncoder::encode_one_null(std::int32_t jsposn) {
  MappingGroup group;
  // At most seven digits and ';' are written, so the size fits in uint8_t.
  group.size_ = static_cast<std::uint8_t>(write_one_null(jsposn, group.text_));
  return group;
}

void MappingEncoder::append_one_null(std::int32_t jsposn, ByteBuffer& out) {
  // The group is written straight into the buffer's spare room and then kept at its real length,
  // with no copy through a MappingGroup.
  out.Keep(static_cast<std::size_t>(write_one_null(jsposn, out.Room(kLongestGroup))));
}

MappingGroup MappingEncoder::encode_one_basic(std::int32_t jsposn, std::int32_t jscol,
                                              std::int32_t jsfile, std::int32_t srclinenum,
                                              std::int32_t srccolnum) {
  MappingGroup group;
  char* const text = group.text_;  // room for five fields of seven characters and two more
  int n = 0;
  // When set, the group starts with the same field an unmapped line would carry, followed by ',',
  // to open the four-field segment.
  if (one_field_before_mapped_) {
    n = EncodeBase64VLQ(CheckedSub(jsposn, dummylastline_), text);
    text[n++] = ',';
  }
  // The four fields are encoded as given, with no deltas taken here. A throw in any of them
  // propagates before size_ is set, so the caller's group stays unassigned.
  n += EncodeBase64VLQ(jscol, text + n);
  n += EncodeBase64VLQ(jsfile, text + n);
  n += EncodeBase64VLQ(srclinenum, text + n);
  n += EncodeBase64VLQ(srccolnum, text + n);
  text[n++] = ';';
  dummylastline_ = CheckedAdd(dummylastline_, 1);
  group.size_ = static_cast<std::uint8_t>(n);
  return group;
}

// Kept out of the caller's loop: inlined into the marker scan it costs that
// loop more in spilled registers than the call saves.
ORVELLE_NOINLINE MappingGroup MappingEncoder::encode_one_mapping(std::string_view filename,
                                                                 std::int32_t jslinenum,
                                                                 std::int32_t jsposn,
                                                                 std::int32_t linenum,
                                                                 std::int32_t column) {
  MappingGroup group;
  try {
    std::int32_t fileindex;
    // A file index equal to the count taken before the lookup marks a file added by this very
    // call, whose first JavaScript line is then recorded.
    const std::int32_t known = filelist_.Count();
    Tfilemappings& fm = get_file_offset(filename, fileindex);
    if (fileindex == known) filelist_.SetFirstLine(fileindex, jslinenum);
    const std::int32_t lastoffset = lastgloballinenum_;
    const std::int32_t offset = CheckedSub(CheckedSub(linenum, lastoffset), 1);
    // The file field is the index change since the last mapped line, and the column goes in as
    // given.
    group = encode_one_basic(jslinenum, jsposn, CheckedSub(fm.fileindex, lastglobalfilenum_),
                             offset, column);
    if (logging_) {
      log_.Line(fm.fileindex, " file last offset ", lastoffset, " = ", fm.lastoffset);
      log_.Line("Encode 1 ", jslinenum, " jsposn ", jsposn, " file index ", fm.fileindex,
                " offset ", offset, " column ", column);
      log_.Done();
    }
    // This state changes only after encoding has succeeded, so a failed line leaves the next
    // line's deltas relative to the last line that did encode.
    fm.lastoffset = CheckedSub(linenum, 1);
    lastgloballinenum_ = fm.lastoffset;
    lastglobalfilenum_ = fm.fileindex;
  } catch (const Failure& failure) {
    if (logging_) {
      log_ << failure.kind_name() << ": " << failure.message();
      log_.EndLine();
    }
    // A range failure, which comes from a delta beyond the VLQ limit, gets a fixed text. Any other
    // failure is described by its kind and message.
    if (reporter_.warns()) [[unlikely]] {
      reporter_.Warn({jslinenum, failure.kind() == ErrorKind::kRangeError
                                     ? "line delta too large to encode; the line is left unmapped"
                                     : std::string(failure.kind_name())
                                           .append(": ")
                                           .append(failure.message())
                                           .append("; the line is left unmapped")});
    }
    // A group cut short would run into the next line's group: the line gets
    // its unmapped group, so that every line keeps exactly one.
    if (group.empty()) group = encode_one_null(jslinenum);
  }
  return group;
}

}  // namespace orvelle
