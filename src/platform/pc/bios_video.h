// The BIOS video services (interrupt 0x10) that the player uses, carried out
// on the VGA:
//   AH=0x00         set mode AL (mode 3: 80x25 colour text; others ignored)
//   AX=0x1112       load the 8x8 ROM font into block BL: 8-line cells, 50 rows
//   AX=0x1003       BL=0: attribute bit 7 selects bright backgrounds;
//                   BL=1: bit 7 blinks
//   AH=0x02         cursor of page BH to row DH, column DL
// Every other call returns with the registers as they were. Foreground only.
#pragma once

#include "platform/pc/bios_registers.h"
#include "platform/pc/vga.h"

namespace fmdeck {

class BiosVideo {
public:
    explicit BiosVideo(Vga& vga) : vga_(vga) {}

    void int_10h(BiosRegisters& regs);

private:
    Vga& vga_;
};

}  // namespace fmdeck
