// The audio graph's worklet: a module of its own, built as one file, that runs the
// splicer on both elements' sound and tells the page a few times a second how far the
// heard element's sound has come (its clock in the graph), where its last sound was,
// and how far what is heard runs behind that.
import { Splicer, type SplicerMessage } from './splicer';

// The worklet scope's own names (no DOM library describes them).
declare const sampleRate: number;
declare function registerProcessor(name: string, processor: new (options: { processorOptions: { inputs: number } }) => unknown): void;
declare class AudioWorkletProcessor {
  readonly port: MessagePort;
}

registerProcessor(
  'quorvel-splicer',
  class extends AudioWorkletProcessor {
    private readonly splicer: Splicer;
    private sent = 0;

    constructor(options: { processorOptions: { inputs: number } }) {
      super();
      this.splicer = new Splicer(options.processorOptions.inputs, sampleRate);
      this.port.onmessage = (event: MessageEvent<SplicerMessage>) => this.splicer.take(event.data);
    }

    process(inputs: Float32Array[][], outputs: Float32Array[][]) {
      this.splicer.process(inputs, outputs[0]);
      if ((this.sent += outputs[0][0].length) >= sampleRate / 20) {
        this.sent = 0;
        this.port.postMessage({ lag: this.splicer.lag() / sampleRate, clock: this.splicer.clock() / sampleRate, sounded: this.splicer.sounded() / sampleRate, active: this.splicer.active });
      }
      return true;
    }
  },
);
