export function systemChromium(): string | undefined;
export function wavBytes(seconds: number, frequency: number, rate?: number): Buffer;
