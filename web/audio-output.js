// The page's sound output, in the browser's audio thread: it plays the blocks
// of frames that the page's module sends (a Float32Array of the block's left
// samples followed by its right ones, at the context's rate), moved, not
// copied: it shares no memory with the page. When the queue runs dry it
// plays silence and counts an underrun.
//
// Every `report` frames it tells the page what it has taken and at which
// frame of the context, which is how the page keeps its queue filled while
// it has no animation frames of its own (a hidden page); the page sets how
// often ({report: FRAMES}).
'use strict';

class FmdeckOutput extends AudioWorkletProcessor {
    constructor() {
        super();
        this.queue = [];
        this.offset = 0;       // frames of queue[0] already played
        this.taken = 0;        // frames taken from the queue, ever
        this.received = 0;     // frames that came, ever
        this.nonSilent = 0;    // of those, the frames with a sample other than 0
        this.peak = 0;         // the largest sample that came
        this.underruns = 0;
        this.report = 8192;
        this.unreported = 0;
        this.port.onmessage = (event) => {
            if (event.data instanceof Float32Array) {
                this.receive(event.data);
            } else if (event.data.report > 0) {
                this.report = event.data.report;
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
        this.queue.push(block);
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
            this.offset += take;
            if (this.offset === length) {
                this.queue.shift();
                this.offset = 0;
            }
        }
        this.unreported += frames;
        if (this.unreported >= this.report) {
            this.unreported = 0;
            this.port.postMessage({
                taken: this.taken,
                frame: currentFrame + frames,
                received: this.received,
                nonSilent: this.nonSilent,
                peak: this.peak,
                underruns: this.underruns,
            });
        }
        return true;
    }
}

registerProcessor('fmdeck-output', FmdeckOutput);
