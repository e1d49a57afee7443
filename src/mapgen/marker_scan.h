// The marker scan: every line of the rewritten JavaScript file turned into
// its mapping group, in order, with the log lines of each readable marker.
#ifndef ORVELLE_MAPGEN_MARKER_SCAN_H_
#define ORVELLE_MAPGEN_MARKER_SCAN_H_

#include "bytes/byte_buffer.h"
#include "encoder/mapping_encoder.h"
#include "text/held_output.h"
#include "text/line_list.h"
#include "text/reporter.h"

namespace orvelle {

/// Appends the mappings text of the lines of `fil` to `mappings`: one group
/// per line, in order. Logs every readable marker on `reporter`; registers
/// sources through `encoder`; warns of every marker that cannot be read;
/// answers the errands of `gate`, when not null, between lines.
void ScanMarkers(const LineList& fil, MappingEncoder& encoder, Reporter& reporter,
                 ByteBuffer& mappings, CommitGate* gate = nullptr);

}  // namespace orvelle

#endif  // ORVELLE_MAPGEN_MARKER_SCAN_H_
