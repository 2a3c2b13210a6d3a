// The R, L, H and V commands: quarter turns by the cumulative rotationAngle
// from SLOT_BASE, and mirrors that replace SLOT_BASE itself.
#pragma once

namespace glimra {

void TurnRight();
void TurnLeft();
void MirrorLeftRight();
void FlipTopBottom();

}  // namespace glimra
