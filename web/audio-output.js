// The page's sound output, in the browser's audio thread: it plays the blocks
// of frames that the page's module sends (a Float32Array of the block's left
// samples followed by its right ones, at the context's rate), moved, not
// copied: it shares no memory with the page. When the queue runs dry it
// plays silence and counts an underrun.
//
// It holds some 80 ms of sound that the machine has made already, so the
// fades of a pause and a seek are its own, over FADE_SECONDS:
//   {hold: true}   fades out where it is heard and stands with the rest
//   {hold: false}  plays on from there, fading in: nothing is lost or twice
//   {jump: true}   the machine was moved: fades out, drops what came before
//                  the message, and fades in on what comes after it
//
// Every `report` frames, and at once after a message and after a drop, it
// tells the page what it holds and at which frame of the context, which is
// how the page keeps its queue filled while it has no animation frames of
// its own (a hidden page); the page sets how often ({report: FRAMES}).
'use strict';

const FADE_SECONDS = 0.005;

class FmdeckOutput extends AudioWorkletProcessor {
    constructor() {
        super();
        this.queue = [];
        this.offset = 0;       // frames of queue[0] already played
        this.queued = 0;       // frames in the queue, not yet played
        this.taken = 0;        // frames played from the queue, ever
        this.received = 0;     // frames that came, ever
        this.nonSilent = 0;    // of those, the frames with a sample other than 0
        this.peak = 0;         // the largest sample that came
        this.underruns = 0;
        this.report = 8192;
        this.unreported = 0;
        this.reportNow = false;
        this.step = 1 / Math.max(1, Math.round(sampleRate * FADE_SECONDS));
        this.gain = 1;
        this.holding = false;  // asked to stand
        this.old = -1;         // blocks at the queue's head to drop after the fade; -1: none
        this.port.onmessage = (event) => {
            const data = event.data;
            if (data instanceof Float32Array) {
                this.receive(data);
                return;
            }
            if (data.report > 0) {
                this.report = data.report;
            }
            if (data.hold !== undefined) {
                this.holding = data.hold === true;
                this.reportNow = true;
            }
            if (data.jump) {
                this.old = this.queue.length;
                this.reportNow = true;
            }
        };
    }

    receive(block) {
        const frames = block.length >> 1;
        for (let i = 0; i < frames; i++) {
            const level = Math.max(Math.abs(block[i]), Math.abs(block[frames + i]));
            if (level > 0) {
                this.nonSilent++;
                if (level > this.peak) {
                    this.peak = level;
                }
            }
        }
        this.received += frames;
        this.queued += frames;
        this.queue.push(block);
    }

    // The blocks of before a jump go.
    drop() {
        for (; this.old > 0; this.old--) {
            const block = this.queue.shift();
            this.queued -= (block.length >> 1) - this.offset;
            this.offset = 0;
        }
        this.old = -1;
        this.reportNow = true;
    }

    // Moves on one frame of queue[0].
    advance() {
        const length = this.queue[0].length >> 1;
        this.taken++;
        this.queued--;
        if (++this.offset === length) {
            this.queue.shift();
            this.offset = 0;
            if (this.old > 0) {
                this.old--;
            }
        }
    }

    // The frames as they are, while no fade runs.
    copy(left, right) {
        const frames = left.length;
        let at = 0;
        while (at < frames) {
            const block = this.queue[0];
            if (block === undefined) {
                left.fill(0, at);
                right.fill(0, at);
                if (this.received > 0) {
                    this.underruns++;
                }
                break;
            }
            const length = block.length >> 1;
            const take = Math.min(length - this.offset, frames - at);
            left.set(block.subarray(this.offset, this.offset + take), at);
            right.set(block.subarray(length + this.offset, length + this.offset + take), at);
            at += take;
            this.taken += take;
            this.queued -= take;
            this.offset += take;
            if (this.offset === length) {
                this.queue.shift();
                this.offset = 0;
            }
        }
    }

    // A frame at a time, the gain moving a step a frame towards its end.
    fade(left, right) {
        let dry = false;
        for (let i = 0; i < left.length; i++) {
            const dropping = this.old >= 0;
            if (dropping && this.old === 0) {
                this.gain = 0;  // nothing of before is left to fade
            }
            if (this.gain === 0 && dropping) {
                this.drop();
            }
            const target = this.holding || this.old >= 0 ? 0 : 1;
            const block = this.queue[0];
            if ((this.gain === 0 && target === 0) || block === undefined) {
                left[i] = 0;
                right[i] = 0;
                dry = dry || (block === undefined && target === 1);
                continue;
            }
            const length = block.length >> 1;
            left[i] = block[this.offset] * this.gain;
            right[i] = block[length + this.offset] * this.gain;
            this.advance();
            this.gain = target === 1 ? Math.min(1, this.gain + this.step)
                                     : Math.max(0, this.gain - this.step);
        }
        if (dry && this.received > 0) {
            this.underruns++;
        }
    }

    process(inputs, outputs) {
        const [left, right] = outputs[0];
        const frames = left.length;
        if (this.gain === 1 && !this.holding && this.old < 0) {
            this.copy(left, right);
        } else {
            this.fade(left, right);
        }
        this.unreported += frames;
        if (this.unreported >= this.report || this.reportNow) {
            this.unreported = 0;
            this.reportNow = false;
            this.port.postMessage({
                taken: this.taken,
                frame: currentFrame + frames,
                received: this.received,
                queued: this.queued,
                standing: this.holding && this.gain === 0,
                nonSilent: this.nonSilent,
                peak: this.peak,
                underruns: this.underruns,
            });
        }
        return true;
    }
}

registerProcessor('fmdeck-output', FmdeckOutput);
