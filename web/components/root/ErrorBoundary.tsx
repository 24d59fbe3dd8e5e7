// Catches a failure while the interface renders, so the window shows a short
// message and a way to reload instead of going blank. It changes nothing in
// the store, the files or the workspace.
import { Component, type ComponentChildren } from 'preact';
import { messages } from '../../store/messages';

interface ErrorBoundaryProps {
  children: ComponentChildren;
  /** Reloads the page (the root writes the pending workspace first). */
  onReload(): void | Promise<void>;
}

interface ErrorBoundaryState {
  failed: boolean;
  reloading: boolean;
}

export class ErrorBoundary extends Component<ErrorBoundaryProps, ErrorBoundaryState> {
  state: ErrorBoundaryState = { failed: false, reloading: false };

  static getDerivedStateFromError(): Partial<ErrorBoundaryState> {
    return { failed: true };
  }

  componentDidCatch(error: unknown): void {
    console.error('The interface failed to render:', error);
  }

  private reload = () => {
    if (this.state.reloading) return;
    this.setState({ reloading: true });
    void this.props.onReload();
  };

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div class="render-error" role="alert">
        <div class="render-error-box">
          <div class="render-error-title">{messages.frame.renderFailedTitle}</div>
          <div class="render-error-text">{messages.frame.renderFailedText}</div>
          <button type="button" class="render-error-reload" disabled={this.state.reloading} onClick={this.reload}>
            {messages.frame.reload}
          </button>
        </div>
      </div>
    );
  }
}
