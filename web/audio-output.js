// The page's sound output, in the browser's audio thread: it plays the frames
// that the page's module sends (Float32Arrays of left and right in turn, at
// the context's rate) and tells the page, every 512 frames or so, how many it
// has taken, so that the page keeps about 50 ms queued. When the queue runs
// dry it plays silence and counts an underrun. It shares no memory with the
// page: the frames come as messages and are moved, not copied.
'use strict';

const REPORT_FRAMES = 512;

class FmdeckOutput extends AudioWorkletProcessor {
    constructor() {
        super();
        this.queue = [];
        this.offset = 0;       // frames of queue[0] already played
        this.taken = 0;        // frames taken from the queue, ever
        this.peak = 0;         // the largest sample since the last report
        this.nonSilent = 0;    // frames with a sample other than 0, ever
        this.underruns = 0;
        this.started = false;  // the first frames came
        this.unreported = 0;
        this.port.onmessage = (event) => {
            this.queue.push(event.data);
            this.started = true;
        };
    }

    process(inputs, outputs) {
        const [left, right] = outputs[0];
        const frames = left.length;
        let at = 0;
        while (at < frames) {
            const block = this.queue[0];
            if (block === undefined) {
                left.fill(0, at);
                right.fill(0, at);
                if (this.started) {
                    this.underruns++;
                }
                break;
            }
            const take = Math.min((block.length >> 1) - this.offset, frames - at);
            for (let i = 0; i < take; i++) {
                const l = block[2 * (this.offset + i)];
                const r = block[2 * (this.offset + i) + 1];
                left[at + i] = l;
                right[at + i] = r;
                const level = Math.max(Math.abs(l), Math.abs(r));
                if (level > 0) {
                    this.nonSilent++;
                    if (level > this.peak) {
                        this.peak = level;
                    }
                }
            }
            at += take;
            this.taken += take;
            this.offset += take;
            if (this.offset * 2 >= block.length) {
                this.queue.shift();
                this.offset = 0;
            }
        }
        this.unreported += frames;
        if (this.unreported >= REPORT_FRAMES) {
            this.unreported = 0;
            this.port.postMessage({
                taken: this.taken,
                peak: this.peak,
                nonSilent: this.nonSilent,
                underruns: this.underruns,
            });
            this.peak = 0;
        }
        return true;
    }
}

registerProcessor('fmdeck-output', FmdeckOutput);
